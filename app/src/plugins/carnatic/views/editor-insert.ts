// Notation written into the note at the caret: a line of notation (inside the open block, or in a
// new one), a whole new block, and a new sangati copied from the swara line above the caret.
import type { Text } from "@codemirror/state";
import { hostApi } from "../host";
import { newBlockOffset } from "../notation/blocks";
import { carnaticBlockOpen, notationInsertText, sangatiPlan } from "../notation/entry";
import { FENCE } from "../notation/fence";

export function cursorInCarnaticBlock(): boolean {
  try {
    const view = hostApi!.editor;
    const head = view.state.selection.main.head;
    return carnaticBlockOpen(view.state.sliceDoc(0, head));
  } catch {
    return false;
  }
}

export function insertNotation(text: string): void {
  const api = hostApi;
  if (!api) return;
  api.insertAtCursor(notationInsertText(text, cursorInCarnaticBlock()));
}

const lines = (doc: Text): Iterable<string> => ({ [Symbol.iterator]: () => doc.iterLines()[Symbol.iterator]() });

/** A whole fenced block into the note: at the caret, or after the notation block the caret is in. */
export function insertBlock(text: string): void {
  const api = hostApi;
  if (!api) return;
  const view = api.editor;
  const head = view.state.selection.main.head;
  const at = newBlockOffset(lines(view.state.doc), head);
  if (at !== head) view.dispatch({ selection: { anchor: at } });
  api.insertAtCursor(text);
}

export function duplicateSangati(): void {
  const api = hostApi;
  if (!api) return;
  const view = api.editor;
  const state = view.state;
  const caret = state.doc.lineAt(state.selection.main.head);
  const lines: string[] = [];
  for (let n = 1; n <= caret.number; n++) lines.push(state.doc.line(n).text);
  const plan = sangatiPlan(lines, caret.number - 1);
  if (!plan) {
    api.setStatus(`Put the cursor on (or just after) a swara line inside a ${FENCE}carnatic block`);
    return;
  }
  const insert = `\nsangati: ${plan.number}\n${plan.copy}\n`;
  view.dispatch({ changes: { from: caret.to, insert }, selection: { anchor: caret.to + insert.length }, scrollIntoView: true });
  view.focus();
  api.setStatus(`added sangati ${plan.number} — edit the copy; the differences highlight automatically`);
}
