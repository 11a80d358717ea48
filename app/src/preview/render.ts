// The live preview: the native renderer's fragment, finished in the page with diagrams, math,
// highlighted code, code bars, images and the plugins' transforms.
import { invoke } from "../platform/ipc";
import { el, pageElements } from "../ui/page";
import { codeLanguage } from "./code-language";
import { noteFragment } from "./note-html";

export type PreviewTransform = (root: HTMLElement) => void;

/** The plugins' transforms, in registration order. */
export const previewTransforms: PreviewTransform[] = [];

export function previewShown(): boolean {
  return !el("preview").classList.contains("hidden");
}

/** A module fetched on first use and shared afterwards; a failed fetch is tried again next time. */
function onFirstUse<T>(load: () => Promise<T>): () => Promise<T> {
  let pending: Promise<T> | null = null;
  return () => {
    pending ??= load().catch((error: unknown) => {
      pending = null;
      throw error;
    });
    return pending;
  };
}

const loadTypeset = onFirstUse(() => import("./typeset"));

let rendersStarted = 0;
let renderShown = 0;

/** Whether the preview has shown a note since the page started. */
export const previewEverRendered = (): boolean => renderShown > 0;

/** Renders `text`, the note at `notePath` (its images are found beside it), into the preview while it
 *  is shown; otherwise does nothing. */
export async function renderPreview(text: string, notePath: string | null = null): Promise<void> {
  if (!previewShown()) return;
  const render = ++rendersStarted;
  const root = pageElements().previewRoot;
  const typeset = loadTypeset().catch(() => null);
  let html: string;
  try {
    html = await invoke<string>("render_fragment", { text });
  } catch {
    return; // the preview keeps what it showed
  }
  // Until math and code can be finished, the previous content stays rather than flashing raw TeX.
  await typeset;
  if (render < renderShown) return; // a later render already shows
  renderShown = render;
  // Scripts in the fragment cannot run under the window's content-security policy, and what would
  // act on the document is left out of it.
  root.replaceChildren(noteFragment(html));
  await finishPreview(root, notePath, () => render === renderShown);
}

/** Whether the content a render step works on is still the one shown. */
export type StillShown = () => boolean;

/**
 * Every page step after the fragment is in place; each failure stays with its own block. A later
 * render may replace the content during any wait: from then on this one leaves the root alone,
 * since math typeset twice reads its own output as TeX.
 */
async function finishPreview(root: HTMLElement, notePath: string | null, stillShown: StillShown): Promise<void> {
  await renderDiagrams(root, stillShown);
  if (!stillShown()) return;
  await typesetBlocks(root, stillShown);
  if (!stillShown()) return;
  addCodeBars(root);
  void resolveImages(root, notePath, stillShown);
  for (const transform of previewTransforms) {
    try {
      transform(root);
    } catch {
      // A broken transform is skipped; the next one runs.
    }
  }
}

async function typesetBlocks(root: HTMLElement, stillShown: StillShown): Promise<void> {
  let typeset: typeof import("./typeset");
  try {
    typeset = await loadTypeset();
  } catch {
    return; // math and code stay as the renderer wrote them
  }
  if (!stillShown()) return;
  typeset.renderMath(root);
  typeset.highlightCode(root);
}

type Mermaid = (typeof import("mermaid"))["default"];
const loadMermaid = onFirstUse<Mermaid>(() => import("mermaid").then((m) => m.default));

export async function renderDiagrams(root: HTMLElement, stillShown: StillShown = () => true): Promise<void> {
  const blocks = [...root.querySelectorAll<HTMLElement>("pre > code.language-mermaid")];
  if (blocks.length === 0) return;
  let mermaid: Mermaid;
  try {
    mermaid = await loadMermaid();
  } catch {
    return;
  }
  if (!stillShown()) return;
  try {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      suppressErrorRendering: true,
      theme: document.documentElement.getAttribute("data-theme") === "dark" ? "dark" : "default",
    });
  } catch {
    // Rendering still runs with the previous settings.
  }
  const stamp = Date.now();
  for (const [r, code] of blocks.entries()) {
    const id = `mmd-${stamp}-${r}`;
    try {
      const { svg } = await mermaid.render(id, code.textContent ?? "");
      if (!stillShown()) return;
      const fig = document.createElement("div");
      fig.className = "mermaid-fig";
      fig.append(noteFragment(svg));
      code.parentElement?.replaceWith(fig);
    } catch {
      // The block stays as code; nothing mermaid made for it may stay behind in the page (it
      // works in containers appended to the body).
      const strays = new Set([id, `d${id}`, `i${id}`]);
      for (const child of [...document.body.children]) if (strays.has(child.id)) child.remove();
    }
  }
}

export const COPIED_RESET_MS = 1200;

/** Wraps every code block in a bar with its language and a Copy button, once. */
export function addCodeBars(root: HTMLElement): void {
  for (const code of root.querySelectorAll<HTMLElement>("pre > code")) {
    const pre = code.parentElement!;
    if (pre.parentElement?.classList.contains("codewrap")) continue;
    const wrap = document.createElement("div");
    wrap.className = "codewrap";
    const bar = document.createElement("div");
    bar.className = "codebar";
    const lang = document.createElement("span");
    lang.className = "codelang";
    lang.textContent = codeLanguage(code) || "text";
    const copy = document.createElement("button");
    copy.className = "codecopy";
    copy.textContent = "Copy";
    copy.addEventListener("click", () => {
      navigator.clipboard.writeText(code.textContent ?? "").then(
        () => {
          copy.textContent = "Copied";
          setTimeout(() => (copy.textContent = "Copy"), COPIED_RESET_MS);
        },
        () => {},
      );
    });
    bar.append(lang, copy);
    pre.replaceWith(wrap);
    wrap.append(bar, pre);
  }
}

/** The folder that relative images of a note are resolved against. */
export function imageBase(notePath: string): { vault: boolean; base: string } {
  const vault = notePath.startsWith("vault:");
  const rest = vault ? notePath.slice("vault:".length) : notePath;
  const cut = Math.max(rest.lastIndexOf("/"), rest.lastIndexOf("\\"));
  return { vault, base: cut < 0 ? "" : rest.slice(0, cut) };
}

/** Whether an image source is left as it is (absolute, remote, inline, or the page's own). */
export function keepsImageSource(src: string, ownScheme: string): boolean {
  const lower = src.toLowerCase();
  return (
    src === "" ||
    ["http:", "https:", "data:", "asset:", "file:", "/", ownScheme.toLowerCase()].some((p) => lower.startsWith(p))
  );
}

export async function resolveImages(root: HTMLElement, notePath: string | null, stillShown: StillShown = () => true): Promise<void> {
  if (notePath === null) return;
  const { vault, base } = imageBase(notePath);
  for (const img of [...root.querySelectorAll("img")]) {
    if (!stillShown()) return;
    const src = img.getAttribute("src") ?? "";
    if (keepsImageSource(src, location.protocol)) continue;
    let rel: string;
    try {
      rel = decodeURIComponent(src);
    } catch {
      continue;
    }
    try {
      const uri = vault
        ? await invoke<string>("vault_asset_data_uri", { rel: base ? `${base}/${rel}` : rel })
        : await invoke<string>("asset_data_uri", { baseDir: base, rel });
      img.setAttribute("src", uri);
    } catch {
      // This image stays as it was; the next one is tried.
    }
  }
}
