// The tanpura's plucked strings as plain sample arithmetic (no audio engine), the drone combos and
// Sa choices, and the built-in drone file that the build renders from the same string model.
import { encodeWav } from "./wav";

export interface DronePreset {
  key: string;
  label: string;
  /** Semitones of the first string above Sa; null for the Sa-only combo. */
  semitones: number | null;
}

export const dronePresets: readonly DronePreset[] = [
  { key: "Pa", label: "Sa–Pa–Sa", semitones: 7 },
  { key: "Ma1", label: "Sa–Ma–Sa", semitones: 5 },
  { key: "Ni", label: "Sa–Ni–Sa", semitones: 11 },
  { key: "Sa", label: "Sa only", semitones: null },
];

/** The combo of a key; any other key is the Pa combo. */
export function dronePreset(key: string): DronePreset {
  return dronePresets.find((p) => p.key === key) ?? dronePresets[0]!;
}

/** One pluck cycle: the first string an octave below its swara, two middle Sa, low Sa. */
export function droneNotes(sa: number, semitones?: number | null): number[] {
  if (semitones === undefined || semitones === null) return [sa, sa, sa / 2];
  return [(sa * 2 ** (semitones / 12)) / 2, sa, sa, sa / 2];
}

export interface PitchChoice {
  value: string;
  label: string;
}

const NOTE_LETTERS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"] as const;

/** Sa from C2 to C5, one per semitone, tuned to A4 = 440 Hz. */
export const saPitchChoices: readonly PitchChoice[] = Array.from({ length: 37 }, (_, i) => {
  const number = 36 + i;
  return {
    value: (440 * 2 ** ((number - 69) / 12)).toFixed(2),
    label: `${NOTE_LETTERS[number % 12]}${Math.floor(number / 12) - 1}`,
  };
});

/** x rounded to the nearest integer, halves upward. */
const nearest = (x: number) => Math.floor(x + 0.5);

/** Loop gain per period for a string that falls by 60 dB in 4.5 s. */
export const periodDecayGain = (frequency: number) => 0.001 ** (1 / (4.5 * frequency));

const STRINGS = [
  { ratio: 1, gain: 1 },
  { ratio: 1.0016, gain: 0.55 },
  { ratio: 0.9985, gain: 0.55 },
] as const;

/** The seeded source of the excitation noise, uniform in [-1, 1). */
function pluckNoise(seed: number): () => number {
  let state = Math.imul(seed >>> 0, 0x9e3779b1) >>> 0 || 1;
  return () => {
    state = (Math.imul(1664525, state) + 1013904223) >>> 0;
    return state / 2 ** 31 - 1;
  };
}

/** Adds one string's sound to `out`. The loop's two-cell average delays by half a sample, so the
 *  whole-sample line is half a sample short of the period and a first-order all-pass makes up the
 *  fraction: the string sounds at `frequency` itself, not a few cents flat. */
function addString(out: Float32Array, rate: number, frequency: number, mix: number, draw: () => number): void {
  const period = rate / frequency;
  const length = Math.max(2, Math.floor(period - 0.6));
  const fraction = period - 0.5 - length;
  const a = (1 - fraction) / (1 + fraction);
  const g = periodDecayGain(frequency);
  const cells = new Float64Array(length);
  let y = 0;
  let z = 0;
  for (let i = 0; i < length; i++) {
    y += 0.03 * (draw() - y);
    z += 0.03 * (y - z);
    cells[i] = z;
  }
  let position = 0;
  let w = 0;
  let v1 = 0;
  let u1 = 0;
  for (let i = 0; i < out.length; i++) {
    const c = cells[position]!;
    const v = g * 0.5 * (c + w);
    const u = a * v + v1 - a * u1;
    v1 = v;
    u1 = u;
    cells[position] = u;
    w = c;
    position = position + 1 === length ? 0 : position + 1;
    out[i] = out[i]! + c * mix;
  }
}

/** The buzzing bridge: a soft saturation and a squared term that swell and fade with the pluck. */
function jawari(out: Float32Array, rate: number): void {
  for (let i = 0; i < out.length; i++) {
    const t = i / rate;
    const e = (1 - Math.exp(-t / 0.8)) * Math.exp(-t / 2.2);
    const k = 1 + 3.5 * e;
    const m = out[i]!;
    out[i] = Math.tanh(m * k) / k + 0.25 * e * m * m;
  }
}

/** Upper harmonics that bloom a moment after the attack, each a little later than the one below. */
function overtoneBloom(out: Float32Array, rate: number, frequency: number): void {
  const decay = new Float64Array(out.length);
  for (let i = 0; i < out.length; i++) decay[i] = Math.exp(-i / rate / 2.4);
  for (let h = 5; h <= 18 && h * frequency < 0.45 * rate; h++) {
    const centre = 0.35 + 0.12 * (h - 5);
    const amplitude = 0.09 * 0.93 ** (h - 5);
    const step = (2 * Math.PI * h * frequency) / rate;
    let phase = (1.7 * h) % (2 * Math.PI);
    for (let i = 0; i < out.length; i++) {
      const t = i / rate;
      phase += step;
      out[i] = out[i]! + Math.sin(phase) * Math.exp(-((t - centre) ** 2) / (2 * 0.45 ** 2)) * decay[i]! * amplitude;
    }
  }
}

/** DC blocker, a 2.6 kHz one-pole lowpass and a 4 ms fade-in. */
function smooth(out: Float32Array, rate: number): void {
  const coefficient = 1 - Math.exp((-2 * Math.PI * 2600) / rate);
  const fadeIn = 0.004 * rate;
  let previousX = 0;
  let previousY = 0;
  let low = 0;
  for (let i = 0; i < out.length; i++) {
    const x = out[i]!;
    const y = x - previousX + 0.995 * previousY;
    previousX = x;
    previousY = y;
    low += coefficient * (y - low);
    out[i] = low * Math.min(1, i / fadeIn);
  }
}

/** Scales the samples so that the largest magnitude is `peak` (silence stays silence). */
export function normalizePeak(channels: readonly Float32Array[], peak: number): void {
  let largest = 0;
  for (const samples of channels) for (const s of samples) largest = Math.max(largest, Math.abs(s));
  if (largest <= 0.000001) return;
  const scale = peak / largest;
  for (const samples of channels) for (let i = 0; i < samples.length; i++) samples[i] = samples[i]! * scale;
}

/** One tanpura pluck: three slightly detuned strings through the bridge, peak 0.7. */
export function tanpuraPluck(rate: number, frequency: number, seconds = 3.2, seed = 1): Float32Array<ArrayBuffer> {
  const out = new Float32Array(Math.ceil(seconds * rate));
  const draw = pluckNoise(seed);
  for (const string of STRINGS) addString(out, rate, frequency * string.ratio, string.gain, draw);
  jawari(out, rate);
  overtoneBloom(out, rate, frequency);
  smooth(out, rate);
  normalizePeak([out], 0.7);
  return out;
}

/** Each distinct frequency's pluck, made once; the seed follows the frequency. */
export function pluckSet(rate: number, frequencies: readonly number[], seconds: number, seedOffset = 0): Map<number, Float32Array<ArrayBuffer>> {
  const plucks = new Map<number, Float32Array<ArrayBuffer>>();
  for (const f of frequencies) if (!plucks.has(f)) plucks.set(f, tanpuraPluck(rate, f, seconds, nearest(f) + seedOffset));
  return plucks;
}

export const PLUCK_SPACING = 0.92;

/** The playback rate that moves a recording from its root to Sa, folded to within half an octave. */
export function foldPlaybackRate(ratio: number): number {
  let r = ratio;
  if (!(r > 0) || !Number.isFinite(r)) return 1;
  while (r > Math.SQRT2) r /= 2;
  while (r < Math.SQRT1_2) r *= 2;
  return r;
}

// ---- the built-in drone file ----

export const BUILT_IN_DRONE_PATH = "/tambura/148850__ombreta__tanpura-in-e.wav";
export const builtInDroneRootHz = 329.63;
const BUILT_IN_RATE = 44100;
/** 22.76 s; written as the integer because 22.76 × 44100 in floating point rounds up past it. */
export const BUILT_IN_DRONE_FRAMES = 1_003_716;

/** The pluck's envelope in the synth drone: a 20 ms exponential swell to 0.5, an exponential fall
 *  to 0.0001 at 3.05 s, then held until the source stops at 3.15 s. */
function pluckEnvelope(seconds: number): number {
  if (seconds < 0.02) return 0.0001 * (0.5 / 0.0001) ** (seconds / 0.02);
  if (seconds < 3.05) return 0.5 * (0.0001 / 0.5) ** ((seconds - 0.02) / 3.03);
  return seconds < 3.15 ? 0.0001 : 0;
}

function addEnvelopedPluck(out: Float32Array, pluck: Float32Array, start: number): void {
  const end = Math.min(out.length - start, pluck.length);
  for (let j = 0; j < end; j++) out[start + j] = out[start + j]! + pluck[j]! * pluckEnvelope(j / BUILT_IN_RATE);
}

/** The built-in drone: a Sa–Pa–Sa tanpura in E, stereo from two differently seeded string sets,
 *  as a 16-bit 44.1 kHz WAV of exactly 22.76 s. The same bytes on every build. */
export function builtInDroneWav(): Uint8Array<ArrayBuffer> {
  const cycle = droneNotes(builtInDroneRootHz, 7);
  const seconds = BUILT_IN_DRONE_FRAMES / BUILT_IN_RATE;
  const channels = [0, 1].map((channel) => {
    const out = new Float32Array(BUILT_IN_DRONE_FRAMES);
    const plucks = pluckSet(BUILT_IN_RATE, cycle, 3.2, 1000 * channel);
    for (let t = 0.05; t < seconds - 0.4; t += PLUCK_SPACING * cycle.length) {
      cycle.forEach((f, k) => addEnvelopedPluck(out, plucks.get(f)!, Math.round((t + PLUCK_SPACING * k) * BUILT_IN_RATE)));
    }
    return out;
  });
  normalizePeak(channels, 0.7);
  return encodeWav(channels, BUILT_IN_RATE);
}
