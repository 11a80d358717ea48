// Score transforms behind the block's "Transform" tool: re-snap the swaras to another raga,
// re-bar the rows to another tala, shift by octaves. Each returns a new Score; the input is never
// changed.
import { normKey, ragaByKey, ragaSwaraSet, resolveSwara, talaByKey } from "../data/lookup";
import type { RagaInfo } from "../data/ragas";
import { swaraSemitones } from "../data/swaras";
import { talaAngaCounts } from "../data/talas";
import type { Cell, NoteCell, Score } from "./score";

export const srutiChoices = ["G3", "G#3", "A3", "A#3", "B3", "C4", "C#4", "D4", "D#4", "E4", "F4"] as const;

/** p modulo m into 0 … m-1, also for negative p. */
export const modulo = (p: number, m: number) => ((p % m) + m) % m;

/** The copy with `change` applied to the copy of every swara cell (holds and bars untouched). */
export function mapScoreNotes(score: Score, change: (cell: NoteCell) => void): Score {
  return {
    meta: { ...score.meta },
    items: score.items.map((item) => {
      if (item.kind !== "row") return item;
      const cols = item.cols.map((cell): Cell => {
        const copy = { ...cell };
        if (copy.kind === "note" && !copy.dur) change(copy);
        return copy;
      });
      return { ...item, cols };
    }),
  };
}

export function shiftOctave(score: Score, k: number): Score {
  return mapScoreNotes(score, (cell) => {
    cell.octave = (cell.octave ?? 0) + k;
  });
}

/** Pitch class → the swara that stands for it in the raga, in the order first met. */
export function ragaSwaraByPitchClass(raga: RagaInfo | null | undefined): Map<number, string> | null {
  if (!raga) return null;
  const map = new Map<number, string>();
  for (const name of ragaSwaraSet(raga)) {
    if (!Object.hasOwn(swaraSemitones, name)) continue;
    const pc = modulo(swaraSemitones[name]!, 12);
    if (!map.has(pc)) map.set(pc, name);
  }
  return map.size > 0 ? map : null;
}

const circularDistance = (a: number, b: number) => {
  const d = Math.abs(a - b);
  return Math.min(d, 12 - d);
};

export function resnapToRaga(score: Score, ragaName: string): Score {
  const source = ragaByKey.get(normKey(score.meta.raga ?? "")) ?? null;
  const target = ragaByKey.get(normKey(ragaName)) ?? null;
  const map = ragaSwaraByPitchClass(target);
  if (!map) return score;
  const copy = mapScoreNotes(score, (cell) => {
    const name = resolveSwara(cell.text, source);
    if (!Object.hasOwn(swaraSemitones, name)) return;
    const p = swaraSemitones[name]! + 12 * (cell.octave ?? 0);
    const c = modulo(p, 12);
    let best: [number, string] | null = null;
    for (const [pc, swara] of map) if (!best || circularDistance(pc, c) < circularDistance(best[0], c)) best = [pc, swara];
    cell.text = best![1];
    cell.octave = Math.floor(p / 12);
  });
  copy.meta.raga = target?.name || ragaName;
  return copy;
}

export function rebarToTala(score: Score, talaName: string): Score {
  const angas = talaAngaCounts(talaByKey.get(normKey(talaName)));
  return {
    meta: { ...score.meta, tala: talaName },
    items: score.items.map((item) => {
      if (item.kind !== "row") return item;
      const notes = item.cols.filter((c) => c.kind === "note");
      const cols: Cell[] = [];
      let anga = 0;
      let count = 0;
      for (const note of notes) {
        cols.push(note);
        if (angas.length === 0 || ++count < angas[anga]!) continue;
        count = 0;
        anga = (anga + 1) % angas.length;
        cols.push({ kind: anga === 0 ? "dbar" : "bar" });
      }
      return { ...item, cols };
    }),
  };
}
