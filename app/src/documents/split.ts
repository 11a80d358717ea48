// The split editor: a second note in a column right of the main editor, saved on its own.
import { errorText } from "../platform/error-text";
import { docState, folder, protectedNotes, type EditorHandle } from "./state";
import { OpenCancelled, readNote, saveText, type SaveTexts } from "./documents";
import { baseName, setStatus } from "../ui/status";
import { openModal, closeModal } from "../ui/modal";

const SPLIT_TEXTS: SaveTexts = {
  handled: "saved (split)",
  saved: "saved (split)",
  encrypted: "saved (encrypted, split)",
  failed: "split save error: ",
};

export const splitState = {
  path: null as string | null,
  original: "",
  dirty: false,
  applying: false,
};

interface SplitParts {
  col: HTMLElement;
  name: HTMLElement;
  dot: HTMLElement;
  editor: EditorHandle;
  focusMain: () => void;
  /** Hides the preview when it is shown. */
  hidePreview: () => void;
}

let parts: SplitParts | null = null;

/** Builds the split column after `editorCol`; `makeEditor` creates the split's editor in its host. */
export function buildSplitColumn(
  editorCol: HTMLElement,
  makeEditor: (host: HTMLElement, onChange: () => void) => EditorHandle,
  focusMain: () => void,
  hidePreview: () => void,
): HTMLElement {
  const col = document.createElement("div");
  col.id = "splitCol";
  col.className = "hidden";
  const head = document.createElement("div");
  head.className = "split-head";
  const name = span("splitName", "split-name", "—");
  const dot = span("splitDot", "split-dot hidden", "•");
  const spacer = document.createElement("span");
  spacer.className = "split-sp";
  const save = button("splitSave", "Save", "Save (⌘S when focused here)");
  const close = button("splitClose", "✕", "Close split");
  save.addEventListener("click", () => void saveSplit());
  close.addEventListener("click", () => closeSplit());
  head.append(name, dot, spacer, save, close);
  const host = document.createElement("div");
  host.id = "editor2";
  col.append(head, host);
  editorCol.after(col);
  const editor = makeEditor(host, splitEdited);
  parts = { col, name, dot, editor, focusMain, hidePreview };
  return col;
}

function span(id: string, className: string, text: string): HTMLElement {
  const s = document.createElement("span");
  s.id = id;
  s.className = className;
  s.textContent = text;
  return s;
}

function button(id: string, text: string, title: string): HTMLElement {
  const b = document.createElement("button");
  b.id = id;
  b.className = "split-btn";
  b.textContent = text;
  b.setAttribute("title", title);
  return b;
}

function need(): SplitParts {
  if (!parts) throw new Error("the split column has not been built");
  return parts;
}

/** Whether the split pane holds a note (its column may be hidden by the preview meanwhile). */
export function splitOpen(): boolean {
  return splitState.path !== null;
}

export function splitShown(): boolean {
  return parts !== null && !parts.col.classList.contains("hidden");
}

/** Whether the split editor is shown and holds the keyboard focus. */
export function splitFocused(): boolean {
  return splitShown() && parts!.col.contains(document.activeElement);
}

/** The split column, made at start-up. */
export function splitColumn(): HTMLElement | null {
  return parts?.col ?? null;
}

export function splitEditor(): EditorHandle | null {
  return parts?.editor ?? null;
}

function splitEdited(): void {
  if (splitState.applying || splitState.dirty) return;
  splitState.dirty = true;
  renderSplitHead();
}

function renderSplitHead(): void {
  const { name, dot } = need();
  name.textContent = splitState.path === null ? "—" : baseName(splitState.path);
  dot.classList.toggle("hidden", !splitState.dirty);
}

/** Replaces the split editor's text without marking it unsaved; see `applyMainText`. */
function setSplitText(text: string, sameNote = false): void {
  splitState.applying = true;
  try {
    if (sameNote) need().editor.reloadText(text);
    else need().editor.setText(text);
  } finally {
    splitState.applying = false;
  }
}

export async function openInSplit(path: string): Promise<void> {
  if (path === docState.currentPath) {
    setStatus("That note is already open in the main editor");
    return;
  }
  let text: string;
  try {
    text = await readNote(path);
  } catch (error) {
    setStatus(error instanceof OpenCancelled ? "open cancelled" : `split open error: ${errorText(error)}`);
    return;
  }
  const p = need();
  splitState.path = path;
  splitState.original = text;
  setSplitText(text);
  splitState.dirty = false;
  p.hidePreview();
  p.col.classList.remove("hidden");
  renderSplitHead();
  p.editor.focus();
}

/** Shows the note's new text from disk in the split editor, unless the split has unsaved edits of it. */
export function reloadSplitText(path: string, text: string): void {
  if (splitState.path !== path || splitState.dirty) return;
  splitState.original = text;
  setSplitText(text, true);
}

export async function saveSplit(): Promise<void> {
  const path = splitState.path;
  if (path === null) return;
  const content = need().editor.getText();
  await saveText(path, splitState.original, content, SPLIT_TEXTS, () => {
    if (splitState.path !== path) return;
    splitState.original = content;
    splitState.dirty = false;
    renderSplitHead();
  });
}

export function closeSplit(): void {
  const p = need();
  const path = splitState.path;
  p.col.classList.add("hidden");
  splitState.path = null;
  splitState.dirty = false;
  renderSplitHead();
  if (path !== null) protectedNotes.lockIfClosed(path);
  p.focusMain();
}

/** Lets the user pick a note of the open folder for the split editor. */
export function pickNoteForSplit(): void {
  if (folder.files.length === 0) {
    setStatus("open a folder first");
    return;
  }
  const query = document.createElement("input");
  query.id = "sp-q";
  query.className = "sp-q";
  query.placeholder = "filter notes…";
  query.spellcheck = false;
  const list = document.createElement("div");
  list.id = "sp-list";
  list.className = "sp-list";
  const rows = folder.files.map((entry) => {
    const row = document.createElement("div");
    row.className = "sp-row";
    const title = document.createElement("span");
    title.className = "sp-title";
    title.textContent = entry.title || entry.name;
    const rel = document.createElement("span");
    rel.className = "sp-rel";
    rel.textContent = entry.rel;
    row.append(title, " ", rel);
    row.addEventListener("click", () => {
      closeModal();
      void openInSplit(entry.path);
    });
    return { row, key: `${entry.title} ${entry.rel}`.toLowerCase() };
  });
  list.append(...rows.map((r) => r.row));
  query.addEventListener("input", () => {
    const q = query.value.toLowerCase();
    for (const r of rows) r.row.style.display = r.key.includes(q) ? "" : "none";
  });
  openModal("Open in split (right pane)", [query, list]);
  query.focus();
}

