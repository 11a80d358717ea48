// The format bar with its table group, the float bar over a selection, and the header's word
// counts. The bars act on the editor that has the focus (main or split); the counts follow the
// main editor.
import type { EditorView } from "@codemirror/view";
import type { TransactionSpec } from "@codemirror/state";
import { el } from "../ui/page";
import { previewShownNow } from "../ui/layout";
import { coalescedAfterPaint } from "../ui/after-paint";
import { editorSnippets, insertLink, insertSnippet, insertTable, setLinePrefix, tableAction, tableAtCaret, wrapSelection } from "./commands";
import { watchEditorUpdates, type MarkdownEditorHandle } from "./editor";
import { pickImage } from "./images";
import { countDocWords, countWords, noteStatsText, selectionStatsText } from "./stats";
import { TABLE_ACTIONS, type TableAction } from "./tables";
import { barIcon, type IconName } from "./icons";
import { floatBarPosition } from "./float-position";

export type EditorGetter = () => MarkdownEditorHandle | null;

interface ButtonSpec {
  /** A text label, or the name of an icon. */
  label: string;
  icon?: IconName;
  tip: string;
  data: Record<string, string>;
  /** The label's own look (the I and S labels). */
  look?: Partial<Pick<CSSStyleDeclaration, "fontStyle" | "textDecoration">>;
}

type BarItem = ButtonSpec | "sep";

export const FORMAT_BAR: readonly BarItem[] = [
  { label: "B", tip: "Bold", data: { wrap: "**" } },
  { label: "I", tip: "Italic", data: { wrap: "*" }, look: { fontStyle: "italic" } },
  { label: "S", tip: "Strikethrough", data: { wrap: "~~" }, look: { textDecoration: "line-through" } },
  { label: "", icon: "code", tip: "Inline code", data: { wrap: "`" } },
  { label: "", icon: "codeblock", tip: "Code block", data: { ins: "codeblock" } },
  "sep",
  ...[1, 2, 3, 4, 5, 6].map((n) => ({ label: `H${n}`, tip: `Heading ${n}`, data: { prefix: `${"#".repeat(n)} ` } })),
  "sep",
  { label: "", icon: "bullets", tip: "Bulleted list", data: { prefix: "- " } },
  { label: "", icon: "numbers", tip: "Numbered list", data: { prefix: "1. " } },
  { label: "", icon: "task", tip: "Task", data: { prefix: "- [ ] " } },
  { label: "", icon: "quote", tip: "Quote", data: { prefix: "> " } },
  "sep",
  { label: "", icon: "link", tip: "Link", data: { link: "" } },
  { label: "", icon: "rule", tip: "Horizontal rule", data: { ins: "hr" } },
  { label: "", icon: "image", tip: "Insert image…", data: { image: "" } },
  "sep",
  { label: "", icon: "table", tip: "Insert table", data: { tblnew: "" } },
];

export const TABLE_GROUP: readonly ButtonSpec[] = [
  { label: "+Row", tip: "Add row below", data: { tbl: "row+" } },
  { label: "−Row", tip: "Delete row", data: { tbl: "row-" } },
  { label: "+Col", tip: "Add column right", data: { tbl: "col+" } },
  { label: "−Col", tip: "Delete column", data: { tbl: "col-" } },
  { label: "⇤", tip: "Align left", data: { tbl: "left" } },
  { label: "↔", tip: "Align center", data: { tbl: "center" } },
  { label: "⇥", tip: "Align right", data: { tbl: "right" } },
  { label: "⛭", tip: "Auto-format table", data: { tbl: "format" } },
];

export const FLOAT_BAR: readonly BarItem[] = [
  { label: "B", tip: "Bold", data: { wrap: "**" } },
  { label: "I", tip: "Italic", data: { wrap: "*" }, look: { fontStyle: "italic" } },
  { label: "S", tip: "Strikethrough", data: { wrap: "~~" }, look: { textDecoration: "line-through" } },
  { label: "", icon: "code", tip: "Code", data: { wrap: "`" } },
  "sep",
  { label: "H1", tip: "Heading 1", data: { prefix: "# " } },
  { label: "H2", tip: "Heading 2", data: { prefix: "## " } },
  { label: "“", tip: "Quote", data: { prefix: "> " } },
  { label: "", icon: "link", tip: "Link", data: { link: "" } },
];

function button(spec: ButtonSpec, cls: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = cls;
  Object.assign(b.style, spec.look ?? {});
  b.setAttribute("title", spec.tip);
  for (const [key, value] of Object.entries(spec.data)) b.dataset[key] = value;
  if (spec.icon) b.append(barIcon(spec.icon));
  else b.textContent = spec.label;
  return b;
}

function fillBar(bar: HTMLElement, items: readonly BarItem[], btnClass: string, sepClass: string, before: Node | null): void {
  for (const item of items) {
    let node: HTMLElement;
    if (item === "sep") {
      node = document.createElement("span");
      node.className = sepClass;
    } else {
      node = button(item, btnClass);
    }
    bar.insertBefore(node, before);
  }
}

function run(handle: MarkdownEditorHandle, spec: TransactionSpec | null): void {
  if (spec) handle.view.dispatch(spec);
  handle.focus();
}

/** Runs the action a bar button's data attributes name: the first of wrap, prefix, link, tbl, tblnew, ins, image. */
export function runButton(data: DOMStringMap, handle: MarkdownEditorHandle): void {
  const state = handle.view.state;
  if (data.wrap !== undefined) return run(handle, wrapSelection(state, data.wrap));
  if (data.prefix !== undefined) return run(handle, setLinePrefix(state, data.prefix));
  if (data.link !== undefined) return run(handle, insertLink(state));
  if (data.tbl !== undefined) {
    if ((TABLE_ACTIONS as readonly string[]).includes(data.tbl)) {
      const spec = tableAction(state, data.tbl as TableAction);
      if (spec) {
        run(handle, spec);
        updateTableGroup(handle);
      }
    }
    return;
  }
  if (data.tblnew !== undefined) return run(handle, insertTable(state));
  if (data.ins !== undefined) {
    const snippet = editorSnippets[data.ins as keyof typeof editorSnippets];
    if (snippet !== undefined) run(handle, insertSnippet(state, snippet));
    return;
  }
  if (data.image !== undefined) void pickImage();
}

function wireClicks(bar: HTMLElement, selector: string, getEditor: EditorGetter, after?: (h: MarkdownEditorHandle) => void): void {
  bar.addEventListener("click", (event) => {
    const target = (event.target as Element).closest<HTMLElement>(selector);
    const handle = getEditor();
    if (!target || !bar.contains(target) || !handle) return;
    runButton(target.dataset, handle);
    after?.(handle);
  });
}

let tableGroupOf: EditorGetter | null = null;

export function updateTableGroup(handle: MarkdownEditorHandle): void {
  el("tableGroup").classList.toggle("hidden", tableAtCaret(handle.view.state) === null);
}

/** Fills the format bar and its table group; the buttons act on the editor `getEditor` gives. */
export function attachFormatBar(getEditor: EditorGetter): void {
  const bar = el("fmtbar");
  const group = el("tableGroup");
  if (tableGroupOf) return;
  tableGroupOf = getEditor;
  fillBar(bar, FORMAT_BAR, "fmtbtn", "fmtsep", group);
  const label = document.createElement("span");
  label.className = "tg-label";
  label.textContent = "TABLE";
  group.append(label);
  fillBar(group, TABLE_GROUP, "fmtbtn", "fmtsep", null);
  bar.addEventListener("mousedown", (event) => {
    if ((event.target as Element).closest(".fmtbtn")) event.preventDefault();
  });
  wireClicks(bar, ".fmtbtn", getEditor);
  watchEditorUpdates((handle, change) => {
    // Focus moving between the main and the split editor changes whose table counts.
    if ((change.doc || change.selection || change.focus) && handle === getEditor()) updateTableGroup(handle);
  });
}

const focusModeOn = () => document.body.classList.contains("focus");

const BLUR_GRACE_MS = 120;

function hideFloatBar(): void {
  el("floatbar").classList.add("hidden");
}

/** Shows the float bar above the selection of `handle`'s editor, or hides it. */
export function placeFloatBar(handle: MarkdownEditorHandle): void {
  const view = handle.view;
  const { from, to, empty } = view.state.selection.main;
  if (empty || !view.hasFocus || focusModeOn() || previewShownNow()) return hideFloatBar();
  view.requestMeasure({
    key: "quorin-floatbar",
    read: (v: EditorView) => ({ start: v.coordsAtPos(from), end: v.coordsAtPos(to) }),
    write: ({ start, end }) => {
      const bar = el("floatbar");
      if (!start || !end) return hideFloatBar();
      bar.classList.remove("hidden");
      const { left, top } = floatBarPosition(start, end, bar.offsetWidth, bar.offsetHeight, window.innerWidth);
      bar.style.left = `${left}px`;
      bar.style.top = `${top}px`;
    },
  });
}

let floatBarOf: EditorGetter | null = null;

/** Fills the float bar and makes it follow the selection of the editor `getEditor` gives. */
export function attachFloatBar(getEditor: EditorGetter): void {
  if (floatBarOf) return;
  floatBarOf = getEditor;
  const bar = el("floatbar");
  fillBar(bar, FLOAT_BAR, "fbtn", "fsep", null);
  bar.addEventListener("mousedown", (event) => event.preventDefault());
  wireClicks(bar, ".fbtn", getEditor, placeFloatBar);
  const scrollers = new WeakSet<HTMLElement>();
  watchEditorUpdates((handle, change) => {
    if (!scrollers.has(handle.view.scrollDOM)) {
      scrollers.add(handle.view.scrollDOM);
      handle.view.scrollDOM.addEventListener("scroll", hideFloatBar, { passive: true });
    }
    if (handle !== getEditor() && !change.focus) return;
    if (change.focus && !handle.view.hasFocus) {
      setTimeout(() => {
        if (!handle.view.hasFocus) hideFloatBar();
      }, BLUR_GRACE_MS);
      return;
    }
    if (change.doc || change.selection || change.focus) placeFloatBar(handle);
  });
}

/** Shows the word counts of `handle`'s selection, or of its whole note. */
export function updateStats(handle: MarkdownEditorHandle): void {
  const { state } = handle.view;
  const sel = state.selection.main;
  const text = sel.empty
    ? noteStatsText(countDocWords(state.doc), state.doc.length)
    : selectionStatsText(countWords(state.sliceDoc(sel.from, sel.to)), sel.to - sel.from);
  showText(el("stats"), text);
}

const TEXT_NODE = 3;

/**
 * Puts `text` in `box`. Rewriting the same text would still lay out and repaint the header, and
 * changing the text of the one text node there lays out less than putting in a new node.
 */
function showText(box: HTMLElement, text: string): void {
  const only = box.firstChild;
  // Told by node type, not `instanceof Text`: this runs a frame late, when a test's document may be gone.
  if (text !== "" && only?.nodeType === TEXT_NODE && only === box.lastChild) {
    const node = only as CharacterData;
    if (node.data !== text) node.data = text;
  } else if (box.textContent !== text) {
    box.textContent = text;
  }
}

/** Keeps the header's word counts in step with the main editor, a frame behind its text. */
export function attachStats(getMain: () => MarkdownEditorHandle): void {
  updateStats(getMain());
  const requestUpdate = coalescedAfterPaint(() => updateStats(getMain()));
  watchEditorUpdates((handle, change) => {
    if (handle.main && (change.doc || change.selection)) requestUpdate();
  });
}
