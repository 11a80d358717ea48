// The Sadhakam ear-trainer's questions: levels, the weighted draw of the next mystery swara, and
// the notes of a question and of a walk down the scale to Sa.
import type { SynthNote } from "./playback";

export const sadhakamLevels: readonly (readonly [name: string, semis: readonly number[]])[] = [
  ["Beginner (S M P)", [0, 5, 7]],
  ["Intermediate (+ R G D N)", [0, 2, 4, 5, 7, 9, 11]],
  ["Mayamalavagowla (R1 G3 D1 N3)", [0, 1, 4, 5, 7, 8, 11]],
  ["All svarasthanas", [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]],
];

/** The next mystery swara: never the current one (unless the scale holds nothing else), missed
 *  swaras weighted 1 + 2 × misses. `random` gives a number in [0, 1). */
export function drawSwara(scale: readonly number[], current: number, misses: ReadonlyMap<number, number>, random: () => number): number {
  const others = scale.filter((s) => s !== current);
  const candidates = scale.length === 1 ? [...scale] : others;
  const weight = (s: number) => 1 + 2 * (misses.get(s) ?? 0);
  let x = random() * candidates.reduce((sum, s) => sum + weight(s), 0);
  for (const s of candidates) {
    x -= weight(s);
    if (x <= 0) return s;
  }
  return candidates[0]!;
}

const hz = (sa: number, semi: number) => sa * 2 ** (semi / 12);

export interface QuestionSound {
  notes: SynthNote[];
  /** When the last note ends. */
  end: number;
}

/** Sa, a gap, then the mystery swara of length `a`; the lower Sa drones under it when asked. */
export function questionNotes(sa: number, semi: number, a: number, leadIn: number, drone: boolean): QuestionSound {
  const saLength = Math.min(1.4, 0.7 * a);
  const start = leadIn + saLength + 0.6 * a;
  const end = start + a;
  const notes: SynthNote[] = [
    { freq: sa, at: leadIn, dur: saLength },
    { freq: hz(sa, semi), at: start, dur: a },
  ];
  if (drone) notes.push({ freq: sa / 2, at: leadIn, dur: end - leadIn, vol: 0.3 });
  return { notes, end };
}

/** The mystery swara, then every scale swara below it, then Sa again. */
export function walkPath(scale: readonly number[], semi: number): number[] {
  return [semi, ...scale.filter((s) => s < semi).sort((a, b) => b - a), 0];
}

/** The walk's notes: equal steps, the first and last held 1.6 steps. */
export function walkNotes(sa: number, path: readonly number[], a: number, leadIn: number, drone: boolean): QuestionSound {
  const step = Math.max(0.35, 0.28 * a);
  const notes: SynthNote[] = path.map((semi, j) => ({
    freq: hz(sa, semi),
    at: leadIn + j * step,
    dur: j === 0 || j === path.length - 1 ? 1.6 * step : step,
  }));
  const end = leadIn + (path.length - 1) * step + 1.6 * step;
  if (drone) notes.push({ freq: sa / 2, at: leadIn, dur: end - leadIn, vol: 0.3 });
  return { notes, end };
}
