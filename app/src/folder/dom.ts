// Small element builders: every text from a note or a settings file goes in as text, never markup.
export function make<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  className = "",
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** A round dot in a colour, set as a style property. */
export function dot(className: string, colour: string, title?: string): HTMLElement {
  const span = make("span", className);
  span.style.background = colour;
  if (title !== undefined) span.title = title;
  return span;
}

/** Runs `fn` on click without the click reaching the elements around. */
export function onOwnClick(node: HTMLElement, fn: (event: MouseEvent) => void): void {
  node.addEventListener("click", (event) => {
    event.stopPropagation();
    fn(event);
  });
}
