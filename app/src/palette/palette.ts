// The palette: files mode finds a note of the open folder by its relative path, commands mode (input
// starting with ">") finds a command by its title. Built into the page's #palette element.
import { highlightMatches, rankByFuzzy, type Ranked } from "./fuzzy";
import { paletteCommands, type PaletteCommand } from "./commands";
import type { NoteEntry } from "../documents/state";

export const FILES_LIMIT = 50;

type PaletteItem = { kind: "file"; entry: NoteEntry; positions: number[] } | { kind: "command"; command: PaletteCommand; positions: number[] };

/** What the palette needs of the page. */
export interface PaletteSources {
  files: () => readonly NoteEntry[];
  openPath: (path: string) => unknown;
}

const FILE_ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/></svg>';
const PROMPT_ICON =
  '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.7" stroke-linecap="round" stroke-linejoin="round"><path d="M5 7l5 5-5 5M12 17h7"/></svg>';

/** The items for an input: commands when it starts with ">", else notes (at most 50). */
export function paletteItems(input: string, files: readonly NoteEntry[]): PaletteItem[] {
  if (input.startsWith(">")) {
    return rankByFuzzy(paletteCommands, (c) => c.title, input.slice(1).trim()).map(
      ({ item, positions }: Ranked<PaletteCommand>) => ({ kind: "command", command: item, positions }),
    );
  }
  return rankByFuzzy(files, (f) => f.rel, input.trim())
    .slice(0, FILES_LIMIT)
    .map(({ item, positions }) => ({ kind: "file", entry: item, positions }));
}

interface PaletteView {
  root: HTMLElement;
  input: HTMLInputElement;
  list: HTMLElement;
  sources: PaletteSources;
  items: PaletteItem[];
  selection: number;
}

let view: PaletteView | null = null;

function span(doc: Document, cls: string, text?: string): HTMLSpanElement {
  const s = doc.createElement("span");
  s.className = cls;
  if (text !== undefined) s.textContent = text;
  return s;
}

function footHint(doc: Document, key: string, word: string): HTMLSpanElement {
  const hint = doc.createElement("span");
  const b = doc.createElement("b");
  b.textContent = key;
  hint.append(b, ` ${word}`);
  return hint;
}

/** Fills #palette with its box, input, list and footer and wires its keys and mouse. */
export function buildPalette(root: HTMLElement, sources: PaletteSources): void {
  const doc = root.ownerDocument;
  const box = doc.createElement("div");
  box.className = "pal-box";
  const input = doc.createElement("input");
  input.id = "palInput";
  input.placeholder = "Go to file…  (type > for commands)";
  input.spellcheck = false;
  input.setAttribute("spellcheck", "false");
  const list = doc.createElement("div");
  list.id = "palList";
  list.className = "pal-list";
  const foot = doc.createElement("div");
  foot.className = "pal-foot";
  foot.append(footHint(doc, "up/down", "navigate"), footHint(doc, "enter", "open"), footHint(doc, ">", "commands"), footHint(doc, "esc", "close"));
  box.append(input, list, foot);
  root.replaceChildren(box);
  view = { root, input, list, sources, items: [], selection: 0 };

  input.addEventListener("input", refreshPalette);
  input.addEventListener("keydown", onInputKey);
  root.addEventListener("mousedown", (event) => {
    if (event.target === root) closePalette();
  });
}

function current(): PaletteView {
  if (!view) throw new Error("the palette has not been built");
  return view;
}

function onInputKey(event: KeyboardEvent): void {
  // The engine moves the focus out of a hidden box only at its next style update, so a key pressed
  // right after closing can still land here: it belongs to the page, such as a second Escape.
  if (!paletteShown()) return;
  const v = current();
  switch (event.key) {
    case "ArrowDown":
      event.preventDefault();
      v.selection = Math.max(0, Math.min(v.items.length - 1, v.selection + 1));
      renderPalette();
      break;
    case "ArrowUp":
      event.preventDefault();
      v.selection = Math.max(0, v.selection - 1);
      renderPalette();
      break;
    case "Enter":
      event.preventDefault();
      runPaletteItem(v.selection);
      break;
    case "Escape":
      // Closes only the palette: the window's Escape chain must not see this key.
      event.preventDefault();
      event.stopPropagation();
      closePalette();
      break;
  }
}

export function paletteShown(): boolean {
  return view !== null && !view.root.classList.contains("hidden");
}

export function openPalette(commands: boolean): void {
  const v = current();
  v.root.classList.remove("hidden");
  v.input.value = commands ? ">" : "";
  refreshPalette();
  v.input.focus();
}

export function closePalette(): void {
  current().root.classList.add("hidden");
}

export function refreshPalette(): void {
  const v = current();
  v.selection = 0;
  v.items = paletteItems(v.input.value, v.sources.files());
  renderPalette();
}

function itemRow(doc: Document, item: PaletteItem, index: number, selected: boolean): HTMLElement {
  const row = doc.createElement("div");
  row.className = selected ? "pal-item sel" : "pal-item";
  const icon = span(doc, "pal-ic");
  // Fixed icons of the page, never user data.
  icon.innerHTML = item.kind === "file" ? FILE_ICON : PROMPT_ICON;
  const text = span(doc, "pt");
  const main = span(doc, "a");
  if (item.kind === "file") {
    main.append(...highlightMatches(doc, item.entry.rel, item.positions));
    text.append(main, span(doc, "b", item.entry.title));
    row.append(icon, text);
  } else {
    main.append(...highlightMatches(doc, item.command.title, item.positions));
    text.append(main);
    row.append(icon, text);
    if (item.command.hint) row.append(span(doc, "kbd", item.command.hint));
  }
  row.addEventListener("mousemove", () => {
    const v = current();
    if (v.selection === index) return;
    v.selection = index;
    renderPalette();
  });
  row.addEventListener("click", () => runPaletteItem(index));
  return row;
}

export function renderPalette(): void {
  const v = current();
  const doc = v.list.ownerDocument;
  if (v.items.length === 0) {
    const empty = doc.createElement("div");
    empty.className = "pal-empty";
    empty.textContent = "No matches";
    v.list.replaceChildren(empty);
    return;
  }
  const rows = v.items.map((item, i) => itemRow(doc, item, i, i === v.selection));
  v.list.replaceChildren(...rows);
  rows[v.selection]?.scrollIntoView?.({ block: "nearest" });
}

export function runPaletteItem(index: number): void {
  const v = current();
  const item = v.items[index];
  if (!item) return;
  closePalette();
  if (item.kind === "file") void v.sources.openPath(item.entry.path);
  else void item.command.run();
}
