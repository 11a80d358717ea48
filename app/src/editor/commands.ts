// The editing operations of the format bar, float bar and table group, as transactions over an
// editor state. Each works on the main selection only.
import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { withLinePrefix, existingPrefixLength } from "./line-prefix";
import { applyTableAction, formatTable, NEW_TABLE, tableAt, type LineSource, type TableAction, type TableCaret } from "./tables";

export const CARET_MARK = "$|";

export const editorSnippets = {
  hr: `\n---\n\n${CARET_MARK}`,
  codeblock: `\n\`\`\`\n${CARET_MARK}\n\`\`\`\n`,
} as const;

export type SnippetName = keyof typeof editorSnippets;

export function wrapSelection(state: EditorState, marker: string): TransactionSpec {
  const { from, to } = state.selection.main;
  return {
    changes: [
      { from, insert: marker },
      { from: to, insert: marker },
    ],
    selection: EditorSelection.single(from + marker.length, to + marker.length),
    scrollIntoView: true,
  };
}

export function setLinePrefix(state: EditorState, prefix: string): TransactionSpec {
  const line = state.doc.lineAt(state.selection.main.from);
  const old = existingPrefixLength(line.text, prefix);
  if (withLinePrefix(line.text, prefix) === line.text) return {};
  return { changes: { from: line.from, to: line.from + old, insert: prefix }, scrollIntoView: true };
}

export function insertLink(state: EditorState): TransactionSpec {
  const { from, to } = state.selection.main;
  const label = from === to ? "text" : state.sliceDoc(from, to);
  const insert = `[${label}](https://)`;
  return {
    changes: { from, to, insert },
    selection: EditorSelection.cursor(from + insert.length - 1),
    scrollIntoView: true,
  };
}

/** Inserts `snippet` at the end of the caret's line; the caret goes where its marker stood. */
export function insertSnippet(state: EditorState, snippet: string): TransactionSpec {
  const at = state.doc.lineAt(state.selection.main.head).to;
  const mark = snippet.indexOf(CARET_MARK);
  const insert = mark < 0 ? snippet : snippet.slice(0, mark) + snippet.slice(mark + CARET_MARK.length);
  return {
    changes: { from: at, insert },
    selection: EditorSelection.cursor(at + (mark < 0 ? insert.length : mark)),
    scrollIntoView: true,
  };
}

export function insertTable(state: EditorState): TransactionSpec {
  const at = state.doc.lineAt(state.selection.main.head).to;
  const insert = `\n${NEW_TABLE}`;
  return {
    changes: { from: at, insert },
    // The end of the table's third line, before its line break.
    selection: EditorSelection.cursor(at + insert.length - 1),
    scrollIntoView: true,
  };
}

/** The editor's lines by 0-based index, read without copying the whole text. */
export function docLines(state: EditorState): LineSource {
  return { length: state.doc.lines, line: (i) => state.doc.line(i + 1).text };
}

export function tableAtCaret(state: EditorState): TableCaret | null {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  return tableAt(docLines(state), line.number - 1, head - line.from);
}

/** Rewrites the caret's table after `action`, or null when the caret is outside a table. */
export function tableAction(state: EditorState, action: TableAction): TransactionSpec | null {
  const caret = tableAtCaret(state);
  if (!caret) return null;
  const from = state.doc.line(caret.table.start + 1).from;
  const to = state.doc.line(caret.table.end + 1).to;
  const insert = formatTable(applyTableAction(caret, action)).join("\n");
  return { changes: { from, to, insert }, selection: EditorSelection.cursor(from), scrollIntoView: true };
}

/** Inserts `text` at the main caret and puts the caret after it. */
export function insertAtCaret(state: EditorState, text: string): TransactionSpec {
  const at = state.selection.main.head;
  return { changes: { from: at, insert: text }, selection: EditorSelection.cursor(at + text.length), scrollIntoView: true };
}
