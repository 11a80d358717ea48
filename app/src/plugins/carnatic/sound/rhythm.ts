// Percussion: mridangam and tabla strokes as sums of decaying sine modes with a pitch glide and a
// burst of filtered noise, rendered sample by sample; which stroke a konnakkol sollu or a tabla
// bol plays; and the konnakkol phrase arithmetic of the rhythm tools.

/** One sine mode: frequency ratio, amplitude, seconds to fall 60 dB. */
export type StrokeMode = readonly [ratio: number, amplitude: number, t60: number];

export interface StrokeLayer {
  base?: number;
  absHz?: number;
  modes: readonly StrokeMode[];
  glide?: { semis: number; tau: number };
  noise?: { amp: number; t60: number; lp: number; hp?: number };
  gain?: number;
}

export type Stroke = readonly StrokeLayer[];

const dhinModes: StrokeMode[] = [[1, 0.7, 0.55], [2, 1, 0.5], [3, 0.35, 0.32], [4, 0.16, 0.2], [5, 0.08, 0.12]];
const thomGlide = { semis: 2.2, tau: 0.06 };
const bayanGlide = { semis: -3.5, tau: 0.11 };

export const mridangamStrokes = {
  ta: [{ modes: [[3, 0.6, 0.055], [4, 0.45, 0.045], [5, 0.3, 0.035], [6.17, 0.18, 0.03]], noise: { amp: 0.5, t60: 0.03, lp: 5200, hp: 300 }, gain: 0.9 }],
  ki: [{ modes: [[0.5, 1, 0.085], [0.78, 0.35, 0.06]], noise: { amp: 0.55, t60: 0.028, lp: 1200 }, gain: 0.9 }],
  nam: [{ modes: [[2, 1, 0.4], [3, 0.55, 0.3], [4, 0.28, 0.2], [5, 0.14, 0.12], [1, 0.06, 0.15]], noise: { amp: 0.3, t60: 0.018, lp: 6500, hp: 500 }, gain: 0.8 }],
  dhin: [{ modes: dhinModes, noise: { amp: 0.18, t60: 0.015, lp: 5000, hp: 300 }, gain: 0.8 }],
  thom: [{ modes: [[0.5, 1, 0.45], [0.75, 0.2, 0.2], [1.05, 0.12, 0.12]], glide: thomGlide, noise: { amp: 0.35, t60: 0.022, lp: 700 }, gain: 1 }],
  dheem: [
    { modes: dhinModes, noise: { amp: 0.18, t60: 0.015, lp: 5000, hp: 300 }, gain: 0.75 },
    { modes: [[0.5, 1, 0.45], [0.75, 0.2, 0.2]], glide: thomGlide, noise: { amp: 0.3, t60: 0.02, lp: 700 }, gain: 0.9 },
  ],
} as const satisfies Record<string, Stroke>;

export const tablaStrokes = {
  na: [{ base: 2, modes: [[2, 1, 0.45], [3, 0.5, 0.3], [4, 0.22, 0.18], [1, 0.08, 0.2]], noise: { amp: 0.3, t60: 0.015, lp: 7000, hp: 800 }, gain: 0.8 }],
  ta: [{ base: 2, modes: [[2, 1, 0.3], [3, 0.6, 0.2], [4, 0.3, 0.12]], noise: { amp: 0.45, t60: 0.02, lp: 7500, hp: 900 }, gain: 0.85 }],
  tin: [{ base: 2, modes: [[2, 1, 0.55], [3, 0.3, 0.35], [4, 0.12, 0.2]], noise: { amp: 0.15, t60: 0.012, lp: 6000, hp: 700 }, gain: 0.7 }],
  tun: [{ base: 2, modes: [[1, 1, 0.6], [2, 0.55, 0.45], [3, 0.2, 0.25]], noise: { amp: 0.15, t60: 0.015, lp: 4500, hp: 400 }, gain: 0.85 }],
  te: [{ base: 2, modes: [[2.4, 0.6, 0.05], [3.6, 0.4, 0.04]], noise: { amp: 0.6, t60: 0.025, lp: 6000, hp: 500 }, gain: 0.85 }],
  ge: [{ base: 1, modes: [[0.5, 1, 0.4], [0.8, 0.2, 0.15]], glide: bayanGlide, noise: { amp: 0.3, t60: 0.02, lp: 650 }, gain: 1 }],
  ke: [{ base: 1, modes: [[0.55, 1, 0.07], [0.9, 0.35, 0.05]], noise: { amp: 0.6, t60: 0.025, lp: 1100 }, gain: 0.9 }],
  dha: [
    { base: 2, modes: [[2, 1, 0.45], [3, 0.5, 0.3], [4, 0.22, 0.18]], noise: { amp: 0.3, t60: 0.015, lp: 7000, hp: 800 }, gain: 0.75 },
    { base: 1, modes: [[0.5, 1, 0.4]], glide: bayanGlide, noise: { amp: 0.25, t60: 0.018, lp: 650 }, gain: 0.95 },
  ],
  dhin: [
    { base: 2, modes: [[2, 1, 0.55], [3, 0.3, 0.35]], noise: { amp: 0.15, t60: 0.012, lp: 6000, hp: 700 }, gain: 0.65 },
    { base: 1, modes: [[0.5, 1, 0.4]], glide: bayanGlide, noise: { amp: 0.25, t60: 0.018, lp: 650 }, gain: 0.95 },
  ],
} as const satisfies Record<string, Stroke>;

export type MridangamStroke = keyof typeof mridangamStrokes;
export type TablaStroke = keyof typeof tablaStrokes;

const DEFAULT_SA = 261.63;

/** The pitch the percussion is tuned to: Sa brought into 90-200 Hz by octaves. */
export function percussionPitch(saHz?: number | null): number {
  // A Sa that is not a finite positive number (a sruti of hundreds of digits reads as Infinity)
  // would never come down by halving.
  let hz = typeof saHz === "number" && Number.isFinite(saHz) && saHz > 0 ? saHz : DEFAULT_SA;
  while (hz > 200) hz /= 2;
  while (hz < 90) hz *= 2;
  return hz;
}

/** How long a stroke rings: its longest decay, at most 0.9 s, plus 0.05 s. */
export function strokeSeconds(stroke: Stroke): number {
  let longest = 0;
  for (const layer of stroke) {
    for (const [, , t60] of layer.modes) longest = Math.max(longest, t60);
    if (layer.noise) longest = Math.max(longest, layer.noise.t60);
  }
  return Math.min(0.9, longest) + 0.05;
}

const LN1000 = Math.log(1000);

/** Mixes the stroke into `buffer` from sample `offset` on. The same seed gives the same noise. */
export function addStroke(buffer: Float32Array, sampleRate: number, offset: number, stroke: Stroke, basePitch: number, gain = 1, seed = 1): void {
  const n = Math.min(buffer.length - offset, Math.ceil(strokeSeconds(stroke) * sampleRate));
  if (n <= 0) return;
  const rampLength = 0.0015 * sampleRate;
  const ramp = (w: number) => Math.min(1, w / rampLength);
  for (const layer of stroke) {
    const layerHz = layer.absHz ?? basePitch * (layer.base ?? 1);
    const layerGain = (layer.gain ?? 1) * gain;
    for (const [ratio, amplitude, t60] of layer.modes) {
      const fm = layerHz * ratio;
      if (fm >= 0.45 * sampleRate) continue;
      const decay = Math.exp(-LN1000 / (t60 * sampleRate));
      let amp = amplitude * layerGain;
      let phase = 0;
      const step = (2 * Math.PI * fm) / sampleRate;
      const glide = layer.glide;
      for (let w = 0; w < n; w++) {
        const g = glide ? 2 ** ((glide.semis * Math.exp(-(w / sampleRate) / glide.tau)) / 12) : 1;
        phase += step * g;
        buffer[offset + w]! += Math.sin(phase) * amp * ramp(w);
        amp *= decay;
      }
    }
    if (layer.noise) addNoise(buffer, sampleRate, offset, n, layer.noise, layerGain, seed, ramp);
  }
}

function addNoise(
  buffer: Float32Array, sampleRate: number, offset: number, n: number,
  noise: NonNullable<StrokeLayer["noise"]>, layerGain: number, seed: number, ramp: (w: number) => number,
): void {
  const decay = Math.exp(-LN1000 / (noise.t60 * sampleRate));
  const a = 1 - Math.exp((-2 * Math.PI * noise.lp) / sampleRate);
  const h = noise.hp === undefined ? 0 : 1 - Math.exp((-2 * Math.PI * noise.hp) / sampleRate);
  let state = Math.imul(seed, 2654435761) >>> 0 || 1;
  let low = 0;
  let high = 0;
  let amp = noise.amp * layerGain;
  const count = Math.min(n, Math.ceil((noise.t60 + 0.02) * sampleRate));
  for (let r = 0; r < count; r++) {
    state = (Math.imul(1664525, state) + 1013904223) >>> 0;
    const v = state / 2 ** 31 - 1;
    low += a * (v - low);
    let s = low;
    if (noise.hp !== undefined) {
      high += h * (s - high);
      s -= high;
    }
    buffer[offset + r]! += s * amp * ramp(r);
    amp *= decay;
  }
}

/** Saturates the buffer in place so that its loudest sample lands exactly on ± ceiling. */
export function softClip(buffer: Float32Array, drive = 2.5, ceiling = 0.95): void {
  let peak = 0;
  for (const x of buffer) peak = Math.max(peak, Math.abs(x));
  if (peak < 0.000001) return;
  const scale = ceiling / Math.tanh(drive);
  for (let i = 0; i < buffer.length; i++) buffer[i] = Math.tanh((buffer[i]! / peak) * drive) * scale;
}

/** A buffer holding the stroke alone, soft-clipped to the ceiling. */
export function renderStroke(sampleRate: number, stroke: Stroke, basePitch: number, ceiling = 0.9, seed = 1): Float32Array<ArrayBuffer> {
  const buffer = new Float32Array(Math.ceil(strokeSeconds(stroke) * sampleRate));
  addStroke(buffer, sampleRate, 0, stroke, basePitch, 1, seed);
  softClip(buffer, 2.5, ceiling);
  return buffer;
}

const solluRules: [readonly string[], MridangamStroke][] = [
  [["thom", "dhom", "dom", "tom", "thum", "lan", "gha", "ghe", "ghi", "gin", "jha"], "thom"],
  [["dheem", "dhim", "deem", "tam", "dim", "dha"], "dheem"],
  [["dhi", "di", "din", "dhin", "jho", "jo", "ju"], "dhin"],
  [["nam", "num", "na", "nu", "no", "ne"], "nam"],
  [["ki", "ka", "ke", "ku", "kat", "gi", "gu", "ga", "mi", "me"], "ki"],
  [["ta", "tha", "ri", "ra"], "ta"],
];

function firstRule<T>(text: string, rules: readonly (readonly [readonly string[], T])[]): T | null {
  for (const [prefixes, result] of rules) {
    if (prefixes.some((p) => text.startsWith(p))) return result;
  }
  return null;
}

/** The mridangam stroke and gain of a konnakkol sollu. */
export function strokeForSollu(sollu: string, accented: boolean): { stroke: Stroke; gain: number } {
  const text = sollu.toLowerCase().replace(/[^a-z]/g, "");
  let name = firstRule(text, solluRules) ?? (accented ? "nam" : "ta");
  if (accented && name === "ta") name = "nam";
  return { stroke: mridangamStrokes[name], gain: accented ? 1.3 : 1 };
}

/** The metronome click of a beat: 2 the sam, 1 the start of an anga, else an ordinary beat. */
export function clickStroke(level: number): { stroke: Stroke; gain: number } {
  if (level === 2) return { stroke: mridangamStrokes.dheem, gain: 1 };
  if (level === 1) return { stroke: mridangamStrokes.nam, gain: 0.8 };
  return { stroke: mridangamStrokes.ta, gain: 0.55 };
}

const BOL_SYLLABLES = ["dhin", "dhi", "dha", "tin", "tun", "tu", "ti", "te", "ta", "na", "ne", "ra", "kat", "ki", "ka", "ke", "ge", "ghe", "ga"];
const bolRules: [readonly string[], TablaStroke][] = [
  [["dhin"], "dhin"],
  [["dha", "dhe"], "dha"],
  [["dhi", "dh"], "dhin"],
  [["tin", "tim"], "tin"],
  [["tun", "tu"], "tun"],
  [["na", "ne"], "na"],
  [["ta", "ti", "te", "tit", "ra", "re"], "te"],
  [["ge", "ga", "ghe", "gh"], "ge"],
  [["ke", "ka", "kat", "ki"], "ke"],
];
const KHALI: Partial<Record<TablaStroke, TablaStroke>> = { dha: "ta", dhin: "tin", ge: "ke" };
const isRestMark = (c: string) => c === "-" || c === "–";

/** Splits a bol into its syllables: a rest share ("-") or a syllable, longest match first. */
export function bolSyllables(bol: string): (string | null)[] {
  let text = bol.trim();
  if (isRestMark(text)) return [];
  const out: (string | null)[] = [];
  while (text.length > 0) {
    if (isRestMark(text[0]!)) {
      out.push(null);
      text = text.slice(1);
      continue;
    }
    const lower = text.toLowerCase();
    let best = "";
    for (const s of BOL_SYLLABLES) if (s.length > best.length && lower.startsWith(s)) best = s;
    const take = best.length > 0 ? best.length : text.length;
    out.push(lower.slice(0, take));
    text = text.slice(take);
  }
  return out;
}

/** The tabla strokes of a bol (null for a rest share); in a khali matra the bayan is left out. */
export function parseTablaBols(bol: string, khali = false): (Stroke | null)[] {
  return bolSyllables(bol).map((syllable) => {
    if (syllable === null) return null;
    let name = firstRule(syllable, bolRules) ?? "te";
    if (khali) name = KHALI[name] ?? name;
    return tablaStrokes[name];
  });
}

// ---- Konnakkol phrase arithmetic

const solluPhraseTable: readonly (readonly string[])[] = [
  [],
  ["Tha"],
  ["Tha", "Ka"],
  ["Tha", "Ki", "Ta"],
  ["Tha", "Ka", "Dhi", "Mi"],
  ["Tha", "Dhi", "Gi", "Na", "Thom"],
  ["Tha", "Ka", "Dhi", "Mi", "Tha", "Ka"],
  ["Tha", "Ka", "Dhi", "Mi", "Tha", "Ki", "Ta"],
  ["Tha", "Ka", "Dhi", "Mi", "Tha", "Ka", "Jho", "Nu"],
  ["Tha", "Ka", "Dhi", "Mi", "Tha", "Dhi", "Gi", "Na", "Thom"],
];

export const REST_PULSE = "-";

/** The sollus of an n-pulse phrase, lower case; from 10 on, the phrase of n − 5 then that of 5. */
export function solluPhrase(n: number): string[] {
  const out: string[] = [];
  let left = Math.floor(n);
  let fives = 0;
  while (left >= 10) {
    left -= 5;
    fives++;
  }
  if (left > 0) out.push(...solluPhraseTable[left]!.map((s) => s.toLowerCase()));
  for (let i = 0; i < fives; i++) out.push(...solluPhraseTable[5]!.map((s) => s.toLowerCase()));
  return out;
}

/** The list with its first sollu accented (first letter upper case). */
export function capitalizeFirstSollu(sollus: readonly string[]): string[] {
  const out = [...sollus];
  if (out.length > 0) out[0] = out[0]!.charAt(0).toUpperCase() + out[0]!.slice(1);
  return out;
}

export function restPulses(n: number): string[] {
  return Array.from({ length: Math.max(0, Math.floor(n)) }, () => REST_PULSE);
}

/** Three equal phrases with two equal gaps filling n pulses, longest phrase first. */
export function moraSolutions(n: number): { phrase: number; gap: number }[] {
  const out: { phrase: number; gap: number }[] = [];
  for (let p = Math.floor(n / 3); p >= 3; p--) {
    const gaps = n - 3 * p;
    if (gaps < 0 || gaps % 2 !== 0) continue;
    const gap = gaps / 2;
    if (gap <= p) out.push({ phrase: p, gap });
  }
  return out;
}

/** Three phrases growing by a step with two equal gaps filling n pulses. */
export function korvaiSeries(n: number): { start: number; step: number; gap: number }[] {
  const out: { start: number; step: number; gap: number }[] = [];
  for (let step = 1; step <= 4; step++) {
    for (let gap = 0; gap <= 6; gap++) {
      const triple = n - 3 * step - 2 * gap;
      if (triple < 9 || triple % 3 !== 0) continue;
      const start = triple / 3;
      if (gap <= start) out.push({ start, step, gap });
    }
  }
  return out.sort((x, y) => x.gap - y.gap || y.start - x.start);
}

/** Sequences of the given part sizes (each usable again) summing to n, at most `limit` of them. */
export function angaPartitions(n: number, parts: readonly number[], limit = 24): number[][] {
  const out: number[][] = [];
  const path: number[] = [];
  const walk = (left: number) => {
    if (out.length >= limit) return;
    if (left === 0) {
      if (path.length > 0) out.push([...path]);
      return;
    }
    for (const part of parts) {
      if (part <= 0 || part > left) continue;
      path.push(part);
      walk(left - part);
      path.pop();
      if (out.length >= limit) return;
    }
  };
  walk(n);
  return out;
}

export function moraPhrase(phrase: number, gap: number, lead = 0): string[] {
  const p = capitalizeFirstSollu(solluPhrase(phrase));
  return [...restPulses(lead), ...p, ...restPulses(gap), ...p, ...restPulses(gap), ...p];
}

export function seriesPhrase(start: number, step: number, gap: number, lead = 0): string[] {
  const phrase = (n: number) => capitalizeFirstSollu(solluPhrase(n));
  return [...restPulses(lead), ...phrase(start), ...restPulses(gap), ...phrase(start + step), ...restPulses(gap), ...phrase(start + 2 * step)];
}

export function partitionPhrase(parts: readonly number[], lead = 0): string[] {
  return [...restPulses(lead), ...parts.flatMap((n) => capitalizeFirstSollu(solluPhrase(n)))];
}

/** "Ko:" lines of the sollus, one per tala cycle, pieces cut at the anga boundaries. */
export function formatKonnakkolLines(sollus: readonly string[], angas: readonly number[], pulsesPerBeat: number): string {
  const cycle = angas.reduce((a, b) => a + b, 0) * pulsesPerBeat;
  if (!(cycle >= 1)) return "";
  const bounds = new Set<number>();
  let sum = 0;
  for (const anga of angas.slice(0, -1)) bounds.add((sum += anga) * pulsesPerBeat);
  const lines: string[] = [];
  for (let at = 0; at < sollus.length; at += cycle) {
    const pieces: string[][] = [[]];
    for (let i = 0; i < cycle; i++) {
      if (bounds.has(i) && i > 0) pieces.push([]);
      pieces.at(-1)!.push(sollus[at + i] ?? REST_PULSE);
    }
    lines.push(`Ko: ${pieces.map((p) => p.join(" ")).join(" | ")} ||`);
  }
  return lines.join("\n");
}
