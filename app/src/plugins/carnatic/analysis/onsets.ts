// Where sound starts in a take (syllables, claps, strokes) and how well those moments sit on the
// pulses the performer was meant to hit. Rhythm only: pitch plays no part.

const FRAME = 512;
const HOP = 256;

export type PulseStatus = "ok" | "off" | "missed";

export interface PulseMatch {
  matched: number;
  missed: number;
  extra: number;
  /** Mean absolute timing error of the matched pulses after the shift; 0 when none matched. */
  meanAbsMs: number;
  /** The common lag of the onsets behind the pulses. */
  shiftMs: number;
  perPulse: PulseStatus[];
}

/** Log-energy rises frame by frame (never negative); frame 0 rises from a floor of −8. */
function energyNovelty(samples: ArrayLike<number>, frames: number): Float64Array {
  const novelty = new Float64Array(frames);
  let previous = -8;
  for (let c = 0; c < frames; c++) {
    let sum = 0;
    const from = c * HOP;
    for (let i = from; i < from + FRAME; i++) sum += samples[i]! * samples[i]!;
    const energy = Math.log10(1e-8 + sum);
    novelty[c] = Math.max(0, energy - previous);
    previous = energy;
  }
  return novelty;
}

function localMedian(novelty: Float64Array, from: number, to: number): number {
  const window = Array.from(novelty.subarray(from, to)).sort((x, y) => x - y);
  return window[Math.floor(window.length / 2)]!;
}

/** Onset times in seconds, ascending: peaks of the energy rise clearly above their surroundings. */
export function detectOnsets(samples: ArrayLike<number>, rate: number): number[] {
  const frames = Math.floor((samples.length - FRAME) / HOP);
  if (frames <= 3) return [];
  const novelty = energyNovelty(samples, frames);
  const half = Math.max(2, Math.round((0.35 * rate) / HOP));
  const spacing = (0.08 * rate) / HOP;
  const onsets: number[] = [];
  let last = -1e9;
  for (let c = 1; c < frames - 1; c++) {
    const n = novelty[c]!;
    if (n === 0 || n < novelty[c - 1]! || n < novelty[c + 1]!) continue;
    if (n < localMedian(novelty, Math.max(0, c - half), Math.min(frames, c + half)) + 0.35) continue;
    if (c - last < spacing) continue;
    last = c;
    onsets.push((c * HOP) / rate);
  }
  return onsets;
}

function nearestPulseDifference(onset: number, pulses: readonly number[]): number {
  let best = onset - pulses[0]!;
  for (const pulse of pulses) if (Math.abs(onset - pulse) < Math.abs(best)) best = onset - pulse;
  return best;
}

function median(values: number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((x, y) => x - y);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
}

/** Scores onsets against pulses (seconds on one axis) after removing their common lag. */
export function matchOnsetsToPulses(onsets: readonly number[], pulses: readonly number[], tolerance = 0.12): PulseMatch {
  if (pulses.length === 0 || onsets.length === 0) {
    return { matched: 0, missed: pulses.length, extra: onsets.length, meanAbsMs: 0, shiftMs: 0, perPulse: pulses.map(() => "missed") };
  }
  const shift = median(onsets.map((o) => nearestPulseDifference(o, pulses)).filter((d) => Math.abs(d) <= 0.35));
  const used = new Array<boolean>(onsets.length).fill(false);
  let matched = 0;
  let total = 0;
  const perPulse = pulses.map((pulse): PulseStatus => {
    let best = -1;
    let bestError = Infinity;
    onsets.forEach((onset, i) => {
      const error = Math.abs(onset - shift - pulse);
      if (!used[i] && error < bestError) [best, bestError] = [i, error];
    });
    if (best < 0 || bestError > tolerance) return "missed";
    used[best] = true;
    matched++;
    total += bestError;
    return bestError <= tolerance / 2 ? "ok" : "off";
  });
  return {
    matched,
    missed: pulses.length - matched,
    extra: used.filter((u) => !u).length,
    meanAbsMs: matched ? (total / matched) * 1000 : 0,
    shiftMs: shift * 1000,
    perPulse,
  };
}

/** A recital's onsets on the phrase's own clock: those after the count-in (less its last 150 ms),
 *  moved so that the first one sits on the first expected pulse. */
export function recitalOnsets(onsets: readonly number[], countIn: number, expected: readonly number[]): number[] {
  const kept = onsets.filter((t) => t > countIn - 0.15).map((t) => t - countIn);
  if (kept.length === 0 || expected.length === 0) return kept;
  const anchor = kept[0]! - expected[0]!;
  return kept.map((t) => t - anchor);
}
