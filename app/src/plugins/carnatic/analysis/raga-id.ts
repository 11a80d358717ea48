// Naming a recording's raga from its melody: the pitch-class profile against every raga's scale,
// with a term for the direction each swara is approached from (arohanam against avarohanam).
import { ragaTable, type RagaInfo } from "../data/ragas";
import { swaraSemitones } from "../data/swaras";

export interface RagaGuess {
  name: string;
  alts: string[];
  confident: boolean;
}

const MIN_FRAMES = 50;
const PRESENT_SHARE = 0.04;
const ABSENT_SHARE = 0.02;
const OUT_WEIGHT = 1.5;
const ABSENT_PENALTY = 0.02;
const AROHANAM_PENALTY = 0.004;
const UNLISTED_AROHANAM = 8;
const JANYA_BONUS = 0.012;
const DIRECTION_WEIGHT = 0.25;
const MIN_TRANSITIONS = 2;
const ALT_WINDOW = 0.03;
const CONFIDENT_MARGIN = 0.06;
const CONFIDENT_CLASSES = 4;

const isPitch = (f: number) => f > 50 && f < 2000;
const pitchClass = (semi: number) => ((semi % 12) + 12) % 12;
const semitoneOf = (f: number, sa: number) => Math.round(12 * Math.log2(f / sa));

/** The pitch classes of a list of swara names; octave marks dropped, unknown names skipped. */
function classSet(names: unknown): Set<number> {
  const set = new Set<number>();
  if (!Array.isArray(names)) return set;
  for (const entry of names) {
    const name = String(entry).replace(/[+-]$/, "");
    if (Object.hasOwn(swaraSemitones, name)) set.add(pitchClass(swaraSemitones[name]!));
  }
  return set;
}

/** Per class, how often the melody arrived at it from below and from above; a run after a gap
 *  starts a new phrase and makes no transition. */
export function directionCounts(f0: readonly number[], sa: number): { up: number[]; down: number[] } {
  const up = new Array<number>(12).fill(0);
  const down = new Array<number>(12).fill(0);
  let previous: number | null = null;
  for (let i = 0; i < f0.length; ) {
    if (!isPitch(f0[i]!)) {
      previous = null;
      i++;
      continue;
    }
    const semi = semitoneOf(f0[i]!, sa);
    let end = i + 1;
    while (end < f0.length && isPitch(f0[end]!) && semitoneOf(f0[end]!, sa) === semi) end++;
    if (previous !== null && semi !== previous) (semi > previous ? up : down)[pitchClass(semi)]! += 1;
    previous = semi;
    i = end;
  }
  return { up, down };
}

interface Scored {
  name: string;
  score: number;
}

function scoreRaga(raga: RagaInfo, key: string, profile: number[], present: number[], dirs: { up: number[]; down: number[] }): Scored | null {
  const ascending = classSet(raga.arohanam);
  const descending = classSet(raga.avarohanam);
  const scale = new Set([...ascending, ...descending]);
  if (scale.size === 0) return null;
  let inScale = 0;
  let absent = 0;
  for (const pc of scale) {
    inScale += profile[pc]!;
    if (profile[pc]! < ABSENT_SHARE) absent++;
  }
  const out = present.filter((pc) => !scale.has(pc)).reduce((sum, pc) => sum + profile[pc]!, 0);
  const arohanamEntries = Array.isArray(raga.arohanam) ? raga.arohanam.length : UNLISTED_AROHANAM;
  const base =
    inScale - OUT_WEIGHT * out - ABSENT_PENALTY * absent - AROHANAM_PENALTY * arohanamEntries + (raga.type !== "melakarta" ? JANYA_BONUS : 0);
  let weight = 0;
  let mismatch = 0;
  for (let pc = 0; pc < 12; pc++) {
    const up = dirs.up[pc]!;
    const down = dirs.down[pc]!;
    if (up + down < MIN_TRANSITIONS) continue;
    weight += profile[pc]!;
    if (!ascending.has(pc)) mismatch += profile[pc]! * (up / (up + down));
    if (!descending.has(pc)) mismatch += profile[pc]! * (down / (up + down));
  }
  const direction = weight === 0 ? 0 : -mismatch / weight;
  return { name: raga.name || key, score: base + DIRECTION_WEIGHT * direction };
}

/** The closest raga of the table to the melody, its near rivals and whether it stands out; null
 *  with fewer than 50 pitched frames or an empty table. */
export function identifyRaga(f0: readonly number[], sa: number, table: Readonly<Record<string, RagaInfo>> = ragaTable): RagaGuess | null {
  const kept = f0.filter(isPitch);
  if (kept.length < MIN_FRAMES) return null;
  const profile = new Array<number>(12).fill(0);
  for (const f of kept) profile[pitchClass(semitoneOf(f, sa))]! += 1;
  const total = kept.length || 1;
  for (let pc = 0; pc < 12; pc++) profile[pc]! /= total;
  const present = profile.flatMap((share, pc) => (share >= PRESENT_SHARE ? [pc] : []));
  const dirs = directionCounts(f0, sa);
  const scored: Scored[] = [];
  for (const [key, raga] of Object.entries(table)) {
    const s = scoreRaga(raga, key, profile, present, dirs);
    if (s) scored.push(s);
  }
  if (scored.length === 0) return null;
  // Array.prototype.sort is stable: equal scores keep table order.
  scored.sort((a, b) => b.score - a.score);
  const best = scored[0]!;
  const margin = scored.length > 1 ? best.score - scored[1]!.score : best.score + 1;
  const alts = scored
    .slice(1)
    .filter((s) => best.score - s.score < ALT_WINDOW)
    .slice(0, 2)
    .map((s) => s.name);
  return {
    name: best.name,
    alts,
    confident: margin >= CONFIDENT_MARGIN && alts.length === 0 && present.length >= CONFIDENT_CLASSES,
  };
}
