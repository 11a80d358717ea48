// The folder browser's icons, drawn with the same stroke style as the page's header icons.
const svg = (body: string, extra = ""): string =>
  `<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"${extra}>${body}</svg>`;

export const ICONS = {
  stack: svg('<path d="M12 3l9 5-9 5-9-5z"/><path d="M3 13l9 5 9-5"/>'),
  folder: svg('<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>'),
  folderOpen: svg('<path d="M3 7a2 2 0 0 1 2-2h4l2 2h7a2 2 0 0 1 2 2v1"/><path d="M3 18l3-8h16l-3 8z"/>'),
  chevron: svg('<path d="M9 6l6 6-6 6"/>'),
  star: svg('<path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z"/>'),
  outline: svg('<path d="M8 6h12M8 12h12M8 18h12M4 6h.01M4 12h.01M4 18h.01"/>'),
} as const;

const parsed = new Map<keyof typeof ICONS, Element>();

/** An element holding one of the fixed icons above (never text from a note); each is parsed once. */
export function icon(name: keyof typeof ICONS, className: string): HTMLElement {
  let art = parsed.get(name);
  if (!art) {
    const holder = document.createElement("span");
    holder.innerHTML = ICONS[name];
    art = holder.firstElementChild!;
    parsed.set(name, art);
  }
  const span = document.createElement("span");
  span.className = className;
  span.append(art.cloneNode(true));
  return span;
}
