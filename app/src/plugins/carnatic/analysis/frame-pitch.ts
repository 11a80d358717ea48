// The pitch of one short frame of live input by time-domain autocorrelation, and how the tuner
// reads it against Sa.
import { PLAIN_SWARAS } from "./transcribe";

const QUIET_RMS = 0.01;
const EDGE = 0.2;
/** Above the rounding of a sum of up to a few thousand products, far below any real difference. */
const ROUNDING = 1e-9;

// Work space reused by every frame: the tuner calls this on each display frame and should not
// leave garbage behind. `head[k]` is the energy of x[0..k), `tail[k]` that of x[k..n).
let x = new Float64Array(0);
let head = new Float64Array(0);
let tail = new Float64Array(0);
let sums = new Float64Array(0);
/** How many lags of the current frame have their sum in `sums`, and the frame's length. */
let known = 0;
let n = 0;

function load(frame: ArrayLike<number>, start: number, length: number): void {
  n = length;
  known = 0;
  if (x.length < n + 1) {
    x = new Float64Array(n + 1);
    head = new Float64Array(n + 1);
    tail = new Float64Array(n + 1);
    sums = new Float64Array(n + 4);
  }
  for (let i = 0; i < n; i++) x[i] = frame[start + i]!;
  head[0] = 0;
  for (let i = 0; i < n; i++) head[i + 1] = head[i]! + x[i]! * x[i]!;
  tail[n] = 0;
  for (let i = n - 1; i >= 0; i--) tail[i] = tail[i + 1]! + x[i]! * x[i]!;
}

/** Σ x[i]·x[i + lag] over the overlap for `lag` and every lag before it not taken yet. */
function sumAt(lag: number): number {
  while (known <= lag) sumFourFrom(known);
  return sums[lag]!;
}

/**
 * The sums of four neighbouring lags in one pass over the frame (lags past the end count 0).
 * Each is still added up in index order, so it is the same number as when taken alone.
 */
function sumFourFrom(lag: number): void {
  const xs = x;
  const length = n;
  let s0 = 0;
  let s1 = 0;
  let s2 = 0;
  let s3 = 0;
  const shared = length - lag - 3;
  let i = 0;
  for (; i < shared; i++) {
    const v = xs[i]!;
    const j = i + lag;
    s0 += v * xs[j]!;
    s1 += v * xs[j + 1]!;
    s2 += v * xs[j + 2]!;
    s3 += v * xs[j + 3]!;
  }
  for (let k = i; k + lag + 2 < length; k++) s2 += xs[k]! * xs[k + lag + 2]!;
  for (let k = i; k + lag + 1 < length; k++) s1 += xs[k]! * xs[k + lag + 1]!;
  for (let k = i; k + lag < length; k++) s0 += xs[k]! * xs[k + lag]!;
  sums[lag] = s0;
  sums[lag + 1] = s1;
  sums[lag + 2] = s2;
  sums[lag + 3] = s3;
  known = lag + 4;
}

/**
 * No sum at this lag or beyond can exceed this (Cauchy–Schwarz on the overlapping parts, which
 * only shrink as the lag grows), with room for rounding.
 */
const lagBound = (lag: number): number => Math.sqrt(head[n - lag]! * tail[lag]!) * (1 + ROUNDING);

/** The frame's frequency in Hz, or -1 when it is too quiet or has no period. */
export function autocorrelationPitch(frame: ArrayLike<number>, rate: number): number {
  const size = frame.length;
  let power = 0;
  for (let i = 0; i < size; i++) power += frame[i]! * frame[i]!;
  if (!(Math.sqrt(power / size) >= QUIET_RMS)) return -1;
  // Start and end where the wave crosses low, so the trimmed frame holds whole periods.
  let start = 0;
  for (let i = 0; i < size / 2; i++) {
    if (Math.abs(frame[i]!) < EDGE) {
      start = i;
      break;
    }
  }
  let end = size - 1;
  for (let k = 1; k < size / 2; k++) {
    if (Math.abs(frame[size - k]!) < EDGE) {
      end = size - k;
      break;
    }
  }
  if (end <= start) return -1;
  load(frame, start, end - start);
  // Past the fall from lag 0, the highest sum (the first of equals); the search ends once no
  // later lag can beat it.
  let d = 0;
  while (d < n - 1 && sumAt(d) > sumAt(d + 1)) d++;
  let peak = d;
  let best = sumAt(d);
  for (let lag = d + 1; lag < n; lag++) {
    if (lag >= known && lagBound(lag) <= best) break;
    const sum = sumAt(lag);
    if (sum > best) {
      best = sum;
      peak = lag;
    }
  }
  const a = peak > 0 ? sums[peak - 1]! : 0;
  const e = peak + 1 < n ? sumAt(peak + 1) : 0;
  const curvature = (a + e - 2 * best) / 2;
  const slope = (e - a) / 2;
  const lag = curvature !== 0 ? peak - slope / (2 * curvature) : peak;
  return lag > 0 ? rate / lag : -1;
}

export interface TunerReading {
  /** Swara with "˙" per octave above or "." per octave below. */
  swara: string;
  cents: number;
  /** Colour of the swara: in tune, close, or the normal text colour (null). */
  colour: string | null;
  /** Needle position, percent of the meter. */
  needle: number;
  centsText: string;
}

export const IN_TUNE = "#22c55e";
export const CLOSE = "#eab308";

/** What the tuner shows for a frequency against Sa. */
export function tunerReading(hz: number, sa: number): TunerReading {
  const above = 12 * Math.log2(hz / sa);
  const nearest = Math.round(above);
  const cents = Math.round((above - nearest) * 100) || 0;
  const octave = Math.floor(nearest / 12);
  const name = PLAIN_SWARAS[((nearest % 12) + 12) % 12]!;
  const swara = name + (octave > 0 ? "˙".repeat(octave) : ".".repeat(-octave));
  const size = Math.abs(cents);
  return {
    swara,
    cents,
    colour: size <= 8 ? IN_TUNE : size <= 25 ? CLOSE : null,
    needle: Math.min(100, Math.max(0, 50 + cents)),
    centsText: `${cents > 0 ? "+" : ""}${cents}¢`,
  };
}

/** A Sa setting as Hz: 0 (detect) unless it is a finite number above 0. */
export function settingSa(setting: unknown): number {
  return typeof setting === "number" && Number.isFinite(setting) && setting > 0 ? setting : 0;
}

/** The tuner's Sa from the setting: 261.63 Hz unless it is a finite number above 0. */
export const tunerSa = (setting: unknown): number => settingSa(setting) || 261.63;
