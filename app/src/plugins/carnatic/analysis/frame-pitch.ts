// The pitch of one short frame of live input by time-domain autocorrelation, and how the tuner
// reads it against Sa.
import { PLAIN_SWARAS } from "./transcribe";

const QUIET_RMS = 0.01;
const EDGE = 0.2;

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
  const n = Math.max(0, end - start);
  const c = new Float64Array(n);
  for (let lag = 0; lag < n; lag++) {
    let sum = 0;
    for (let i = 0; i < n - lag; i++) sum += frame[start + i]! * frame[start + i + lag]!;
    c[lag] = sum;
  }
  let d = 0;
  while (d < n - 1 && c[d]! > c[d + 1]!) d++;
  let peak = d;
  for (let lag = d; lag < n; lag++) if (c[lag]! > c[peak]!) peak = lag;
  const a = c[peak - 1] ?? 0;
  const b = c[peak] ?? 0;
  const e = c[peak + 1] ?? 0;
  const curvature = (a + e - 2 * b) / 2;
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
