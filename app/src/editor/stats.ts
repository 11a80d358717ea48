// Word and character counts of the header's stats. Whole-note counts are kept per piece of the
// editor's document tree, so a keystroke in a long note recounts only the piece it changed.
import type { Text } from "@codemirror/state";

const WORD = /\S+/g;
const WORDS_PER_MINUTE = 200;

export function countWords(text: string): number {
  let n = 0;
  WORD.lastIndex = 0;
  while (WORD.exec(text)) n++;
  return n;
}

const counted = new WeakMap<Text, number>();

/** Words of a document. Line breaks separate words, so the pieces' counts add up. */
export function countDocWords(doc: Text): number {
  const known = counted.get(doc);
  if (known !== undefined) return known;
  const n = doc.children ? doc.children.reduce((sum, child) => sum + countDocWords(child), 0) : countWords(doc.toString());
  counted.set(doc, n);
  return n;
}

/** Minutes at 200 words a minute, halves rounded up, at least 1. */
export function readingMinutes(words: number): number {
  return Math.max(1, Math.floor(words / WORDS_PER_MINUTE + 0.5));
}

export function selectionStatsText(words: number, chars: number): string {
  return `${words} words · ${chars} chars selected`;
}

/** The whole note's stats; empty for a blank note. */
export function noteStatsText(words: number, chars: number): string {
  return words === 0 ? "" : `${words} words · ${chars} chars · ${readingMinutes(words)} min`;
}
