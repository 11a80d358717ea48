// The block's "Sahitya" tool: one input under every swara for the syllables of the lyric, written
// back as "Sa:" lines in a copy of the block inserted at the caret.
import { elt } from "../../../ui/dom";
import { hostApi } from "../host";
import { serializeNotation } from "../notation/serialize";
import type { NoteCell, Score, ScoreItem } from "../notation/score";
import { buttonRow, dialogButton, inBox, openModal, rich } from "./dialogs";
import { insertBlock } from "./editor-insert";

const isSwara = (cell: { kind: string; dur?: true }): cell is NoteCell => cell.kind === "note" && !cell.dur;

/** A copy whose rows and cells can be changed without touching the block's score. */
export function sahityaCopy(score: Score): Score {
  return {
    meta: { ...score.meta },
    items: score.items.map((item): ScoreItem => (item.kind === "row" ? { ...item, cols: item.cols.map((c) => ({ ...c })) } : { ...item })),
  };
}

/** A syllable as the "Sa:" line holds it: white space inside would read as two syllables and push
 *  every later one along, so it is removed. */
const syllable = (typed: string): string => typed.replace(/\s+/g, "");

/** A "Sa:" line reads a lone "|" or "||" as a bar, not a word, and "//" as the start of a comment. */
const unwritable = (typed: string): boolean => {
  const text = syllable(typed);
  return text === "|" || text === "||" || text.includes("//");
};

/** The status for the first typed syllable that a "Sa:" line cannot hold, with its index; null when all can be written. */
export function unwritableSyllable(typed: readonly string[]): { index: number; message: string } | null {
  const index = typed.findIndex(unwritable);
  if (index < 0) return null;
  return { index, message: `syllable ${index + 1} cannot be written: "|" and "||" are bars and "//" starts a comment` };
}

/** The typed syllables into the copy: one per swara cell, "_" for none. */
export function applySahitya(copy: Score, typed: readonly string[]): Score {
  let k = 0;
  for (const item of copy.items) {
    if (item.kind !== "row") continue;
    for (const cell of item.cols) {
      if (!isSwara(cell)) continue;
      cell.lyric = syllable(typed[k++] ?? "") || "_";
    }
    item.hasLyric = item.cols.some((c) => isSwara(c) && c.lyric !== undefined && c.lyric !== "_");
  }
  return copy;
}

const octaveMark = (octave: number) => (octave === 1 ? "˙" : octave === -1 ? "." : "");

function rowStrip(item: Extract<ScoreItem, { kind: "row" }>, inputs: HTMLInputElement[]): HTMLElement {
  const strip = elt("div", "sy-strip");
  for (const cell of item.cols) {
    if (cell.kind !== "note") strip.append(elt("span", "sy-bar"));
    else if (cell.dur) strip.append(elt("span", "sy-hold", cell.text));
    else {
      const input = elt("input", "sy-input");
      input.value = cell.lyric === "_" ? "" : (cell.lyric ?? "");
      inputs.push(input);
      strip.append(elt("span", "sy-column", elt("span", "sy-swara", cell.text + octaveMark(cell.octave ?? 0)), input));
    }
  }
  return strip;
}

export function openSahityaDialog(score: Score): void {
  const api = hostApi;
  if (!api) return;
  const copy = sahityaCopy(score);
  if (!copy.items.some((i) => i.kind === "row" && i.cols.some(isSwara))) {
    api.setStatus("add some swaras first");
    return;
  }
  const area = elt("div", { id: "sy-rows", class: "sy-rows" });
  const inputs: HTMLInputElement[] = [];
  for (const item of copy.items) {
    if (item.kind === "section") area.append(elt("div", "cn-section-label", item.label));
    else if (item.kind === "sangati") area.append(elt("div", "sy-sangati", item.label || "sangati"));
    else if (item.kind === "row") area.append(rowStrip(item, inputs));
  }
  const frame = openModal([
    elt("div", "cn-heading-sm", "✎ Sahitya alignment"),
    elt(
      "div",
      "cn-lead",
      ...rich`Type the syllable under each swara. ${elt("b", "", "Enter/Tab")} → next, ${elt("b", "", "Shift+Enter")} → back, ${elt("b", "", "_")} = held (melisma). Inserts a copy below.`,
    ),
    area,
    buttonRow(dialogButton("Cancel", { id: "sy-cancel" }), dialogButton("Insert copy", { id: "sy-go" }, true)),
  ]);
  const focus = (k: number) => {
    const input = inputs[Math.min(inputs.length - 1, Math.max(0, k))]!;
    input.focus();
    input.select();
  };
  area.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" && event.key !== "Tab") return;
    const at = inputs.indexOf(event.target as HTMLInputElement);
    if (at < 0) return;
    event.preventDefault();
    focus(event.shiftKey ? at - 1 : at + 1);
  });
  inBox(frame.box, "sy-cancel")!.addEventListener("click", frame.close);
  inBox(frame.box, "sy-go")!.addEventListener("click", () => {
    const typed = inputs.map((i) => i.value.trim());
    const refused = unwritableSyllable(typed);
    if (refused) {
      api.setStatus(refused.message);
      focus(refused.index);
      return;
    }
    insertBlock(serializeNotation(applySahitya(copy, typed)));
    api.setStatus("inserted notation with sahitya");
    frame.close();
  });
  focus(0);
}
