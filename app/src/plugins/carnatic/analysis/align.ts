// Singing judged against notation by order and pitch alone: the swaras a pitch track holds, and
// their alignment with a reference list of swaras. Values are semitones above Sa, octave kept.

export type AlignStatus = "ok" | "near" | "wrong" | "missed";

export interface AlignedSwara {
  semi: number;
  status: AlignStatus;
  sang?: number;
}

export interface SwaraAlignment {
  accuracy: number;
  matched: number;
  near: number;
  wrong: number;
  missed: number;
  extra: number;
  perRef: AlignedSwara[];
}

const isPitch = (f: number) => f > 50 && f < 2000;
/** Nearest integer, halves upward. */
const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The list with every element equal to its predecessor dropped. */
export function collapseRepeats(values: readonly number[]): number[] {
  return values.filter((v, i) => i === 0 || v !== values[i - 1]);
}

/** Distance of two semitones in pitch classes, 0 to 6, the octave ignored. */
export function pitchClassDistance(x: number, y: number): number {
  const d = (((x - y) % 12) + 12) % 12;
  return Math.min(d, 12 - d);
}

/** The swaras held for at least 90 ms, as semitones above Sa, repeats collapsed. */
export function pitchTrackToNotes(f0: readonly number[], saHz: number, hopSec = 0.016): number[] {
  const minRun = Math.max(2, roundHalfUp(0.09 / hopSec));
  const semis = f0.map((f) => (isPitch(f) ? roundHalfUp(12 * Math.log2(f / saHz)) : null));
  const held: number[] = [];
  for (let i = 0; i < semis.length; ) {
    const value = semis[i];
    if (value == null || !Number.isFinite(value)) {
      i++;
      continue;
    }
    let end = i + 1;
    while (end < semis.length && semis[end] === value) end++;
    if (end - i >= minRun) held.push(value);
    i = end;
  }
  return collapseRepeats(held);
}

const PAIR = 1;
const MISSED = 2;
const EXTRA = 3;
const SKIP_COST = 1.5;

/** Edit-distance alignment of the sung swaras to the reference, rating every reference swara. */
export function alignNotes(reference: readonly number[], sung: readonly number[]): SwaraAlignment {
  const r = collapseRepeats(reference);
  const s = collapseRepeats(sung);
  const n = r.length;
  const a = s.length;
  const width = a + 1;
  const cost = new Float64Array((n + 1) * width).fill(1e9);
  const move = new Uint8Array((n + 1) * width);
  cost[0] = 0;
  for (let i = 0; i <= n; i++) {
    for (let j = 0; j <= a; j++) {
      if (i === 0 && j === 0) continue;
      let best = 1e9;
      let how = 0;
      const offer = (value: number, kind: number) => {
        if (value < best) {
          best = value;
          how = kind;
        }
      };
      if (i > 0 && j > 0) offer(cost[(i - 1) * width + j - 1]! + pitchClassDistance(r[i - 1]!, s[j - 1]!), PAIR);
      if (i > 0) offer(cost[(i - 1) * width + j]! + SKIP_COST, MISSED);
      if (j > 0) offer(cost[i * width + j - 1]! + SKIP_COST, EXTRA);
      cost[i * width + j] = best;
      move[i * width + j] = how;
    }
  }
  const perRef: AlignedSwara[] = [];
  let extra = 0;
  for (let i = n, j = a; i > 0 || j > 0; ) {
    const how = move[i * width + j];
    if (how === PAIR) {
      const d = pitchClassDistance(r[i - 1]!, s[j - 1]!);
      perRef.push({ semi: r[i - 1]!, status: d === 0 ? "ok" : d === 1 ? "near" : "wrong", sang: s[j - 1]! });
      i--;
      j--;
    } else if (how === MISSED) {
      perRef.push({ semi: r[i - 1]!, status: "missed" });
      i--;
    } else {
      extra++;
      j--;
    }
  }
  perRef.reverse();
  const count = (status: AlignStatus) => perRef.filter((x) => x.status === status).length;
  const matched = count("ok");
  const near = count("near");
  return {
    accuracy: n === 0 ? 0 : (matched + 0.5 * near) / n,
    matched,
    near,
    wrong: count("wrong"),
    missed: count("missed"),
    extra,
    perRef,
  };
}
