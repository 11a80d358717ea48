// The block's "Sahitya" tool: one input under every swara for the syllables of the lyric, written
// back as "Sa:" lines in a copy of the block inserted at the caret.
import { hostApi } from "../host";
import { serializeNotation } from "../notation/serialize";
import type { NoteCell, Score, ScoreItem } from "../notation/score";
import { accentButtonStyle, buttonStyle, inBox, openModal } from "./dialogs";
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

function el(tag: string, style: string, text?: string): HTMLElement {
  const node = document.createElement(tag);
  node.style.cssText = style;
  if (text !== undefined) node.textContent = text;
  return node;
}

const octaveMark = (octave: number) => (octave === 1 ? "˙" : octave === -1 ? "." : "");

function rowStrip(item: Extract<ScoreItem, { kind: "row" }>, inputs: HTMLInputElement[]): HTMLElement {
  const strip = el("div", "display:flex;gap:2px;overflow-x:auto;padding:3px 0;align-items:flex-end");
  for (const cell of item.cols) {
    if (cell.kind !== "note") strip.append(el("span", "width:1px;align-self:stretch;background:var(--border);margin:0 4px"));
    else if (cell.dur) strip.append(el("span", "min-width:2.2em;text-align:center;color:var(--muted);font:13px var(--mono);padding-bottom:6px", cell.text));
    else {
      const column = el("span", "display:flex;flex-direction:column;align-items:center;gap:2px");
      column.append(el("span", "font:13px var(--mono);color:var(--fg)", cell.text + octaveMark(cell.octave ?? 0)));
      const input = document.createElement("input");
      input.style.cssText = "width:2.6em;text-align:center;border:1px solid var(--border);border-radius:5px;background:var(--surface);color:var(--fg);font:12px var(--sans)";
      input.value = cell.lyric === "_" ? "" : (cell.lyric ?? "");
      inputs.push(input);
      column.append(input);
      strip.append(column);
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
  const frame = openModal(
    `<div style="font-weight:bold;font-size:13px">✎ Sahitya alignment</div>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 8px">Type the syllable under each swara. <b>Enter/Tab</b> → next, <b>Shift+Enter</b> → back, <b>_</b> = held (melisma). Inserts a copy below.</div>` +
      `<div id="sy-rows" style="max-height:46vh;overflow:auto"></div>` +
      `<div style="display:flex;justify-content:flex-end;gap:8px;margin-top:14px"><button id="sy-cancel" style="${buttonStyle}">Cancel</button>` +
      `<button id="sy-go" style="${accentButtonStyle}">Insert copy</button></div>`,
  );
  const area = inBox(frame.box, "sy-rows")!;
  const inputs: HTMLInputElement[] = [];
  for (const item of copy.items) {
    if (item.kind === "section") area.append(el("div", "font-size:10.5px;font-weight:bold;text-transform:uppercase;letter-spacing:.05em;color:var(--accent);margin:8px 0 3px", item.label));
    else if (item.kind === "sangati") area.append(el("div", "font-size:10px;color:var(--muted);margin:4px 0 2px 10px", item.label || "sangati"));
    else if (item.kind === "row") area.append(rowStrip(item, inputs));
  }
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
