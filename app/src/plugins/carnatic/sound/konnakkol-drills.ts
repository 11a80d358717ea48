// The konnakkol tools' arithmetic and sound: the workbench's mora, series and partition entries,
// the trainer's phrases, its tala taps, the call-and-response rounds and the count-in.
import { jathiTable } from "../data/ornaments";
import { fencedBlock } from "../notation/fence";
import { talaAngaCounts, talaTable, type TalaInfo } from "../data/talas";
import {
  addStroke,
  angaPartitions,
  capitalizeFirstSollu,
  clickStroke,
  formatKonnakkolLines,
  korvaiSeries,
  moraPhrase,
  moraSolutions,
  partitionPhrase,
  REST_PULSE,
  seriesPhrase,
  softClip,
  solluPhrase,
  strokeForSollu,
} from "./rhythm";

export const DRILL_RATE = 44100;

export interface TalaChoice {
  key: string;
  name: string;
  tala: TalaInfo;
  angas: number[];
}

/** The talas a rhythm tool offers: those with anga counts, in table order. */
export function rhythmTalaChoices(): TalaChoice[] {
  return Object.entries(talaTable)
    .filter(([key]) => key !== "_meta")
    .map(([key, tala]) => ({ key, name: tala.name || key, tala, angas: talaAngaCounts(tala) }))
    .filter((choice) => choice.angas.length > 0);
}

export const aksharaCount = (angas: readonly number[]): number => angas.reduce((a, b) => a + b, 0);

export type KanakkuMode = "mora" | "series" | "partition";

export interface KanakkuEntry {
  title: string;
  sollus: string[];
}

export const kanakkuEmptyMessages: Record<KanakkuMode, string> = {
  mora: "No 3p+2g mora fits — try a different gati, eduppu or 2 cycles.",
  series: "No expanding series fits this pulse count.",
  partition: "No 3/4/5 partition fits this pulse count.",
};

/** Every way of the mode to fill `fill` pulses after `eduppu` rests; none when nothing is left to fill. */
export function kanakkuEntries(mode: KanakkuMode, fill: number, eduppu: number): KanakkuEntry[] {
  if (fill <= 0) return [];
  if (mode === "mora") {
    return moraSolutions(fill).map(({ phrase, gap }) => ({
      title: `Mora: 3×${phrase} + 2×${gap} = ${fill}`,
      sollus: moraPhrase(phrase, gap, eduppu),
    }));
  }
  if (mode === "series") {
    return korvaiSeries(fill)
      .slice(0, 12)
      .map(({ start, step, gap }) => ({
        title: `Series: ${start} + ${start + step} + ${start + 2 * step}${gap ? ` (gaps ${gap})` : ""} = ${fill}`,
        sollus: seriesPhrase(start, step, gap, eduppu),
      }));
  }
  return angaPartitions(fill, [3, 4, 5], 18).map((parts) => ({
    title: `Partition: ${parts.join(" + ")} = ${fill}`,
    sollus: partitionPhrase(parts, eduppu),
  }));
}

/** The workbench's inserted block for one entry. */
export function kanakkuBlock(entry: KanakkuEntry, talaName: string, angas: readonly number[], gati: number, eduppu: number): string {
  return fencedBlock("carnatic", [
    `tala: ${talaName}`,
    "tempo: 72",
    `gati: ${gati}`,
    "",
    `// ${entry.title} — ${talaName} × gati ${gati}${eduppu ? ` · eduppu ${eduppu}` : ""}`,
    formatKonnakkolLines(entry.sollus, angas, gati),
  ]);
}

export type TrainerMode = "syllabary" | "sarvalaghu" | "mora" | "series";

const accented = (n: number) => capitalizeFirstSollu(solluPhrase(n));

/** The trainer's phrase of one tala cycle: aksharas × gati tokens, "-" a rest pulse. */
export function trainerPhrase(mode: string, aksharas: number, gati: number): string[] {
  const n = aksharas * gati;
  if (mode === "mora") {
    const first = moraSolutions(n)[0];
    if (first) return moraPhrase(first.phrase, first.gap);
  } else if (mode === "series") {
    const first = korvaiSeries(n)[0];
    if (first) return seriesPhrase(first.start, first.step, first.gap);
  } else if (mode === "sarvalaghu") {
    const out: string[] = [];
    while (out.length < n) out.push(...accented(Math.min(8, n - out.length)));
    return out;
  }
  return Array.from({ length: aksharas }, () => accented(gati)).flat();
}

/** Mixes tala clicks into a 44.1 kHz buffer: sam loudest, anga starts next, other beats soft. */
export function addTalaTaps(
  buffer: Float32Array,
  start: number,
  length: number,
  beat: number,
  angas: readonly number[],
  pitch: number,
  gain: number,
): void {
  const cycle = aksharaCount(angas);
  if (!(cycle > 0) || !(beat > 0)) return;
  const angaStarts = new Set<number>();
  let sum = 0;
  for (const anga of angas) {
    angaStarts.add(sum);
    sum += anga;
  }
  for (let i = 0; i * beat < length - 0.05; i++) {
    const k = i % cycle;
    const click = clickStroke(k === 0 ? 2 : angaStarts.has(k) ? 1 : 0);
    addStroke(buffer, DRILL_RATE, Math.round((start + i * beat) * DRILL_RATE), click.stroke, pitch, click.gain * gain, 900 + i);
  }
}

export interface TrainerSetup {
  tokens: readonly string[];
  angas: readonly number[];
  gati: number;
  /** Seconds per pulse. */
  step: number;
  rounds: number;
  mode: string;
  pitch: number;
}

/** The speed of each round: the syllabary doubles up to four times as fast; the rest keep theirs. */
export function roundFactors(mode: string, rounds: number): number[] {
  const ladder = mode === "syllabary" ? [1, 2, 4] : [1, 1, 1, 1];
  return Array.from({ length: rounds }, (_, r) => ladder[Math.min(r, ladder.length - 1)]!);
}

/** Call-and-response rounds: each phrase over tala taps, then as long a gap with taps only. */
export function callAndResponse(setup: TrainerSetup): { samples: Float32Array; seconds: number } {
  const factors = roundFactors(setup.mode, setup.rounds);
  const seconds = 0.4 + factors.reduce((sum, f) => sum + (2 * setup.tokens.length * setup.step) / f, 0);
  const samples = new Float32Array(Math.ceil((seconds + 1) * DRILL_RATE));
  let t = 0.4;
  for (const factor of factors) {
    const pulse = setup.step / factor;
    const phrase = setup.tokens.length * pulse;
    addTalaTaps(samples, t, 2 * phrase, pulse * setup.gati, setup.angas, setup.pitch, 0.28);
    setup.tokens.forEach((token, j) => {
      if (token === REST_PULSE) return;
      const { stroke, gain } = strokeForSollu(token, /^[A-Z]/.test(token));
      addStroke(samples, DRILL_RATE, Math.round((t + j * pulse) * DRILL_RATE), stroke, setup.pitch, gain * 0.7, 40 + j);
    });
    t += 2 * phrase;
  }
  softClip(samples, 2.5, 0.9);
  return { samples, seconds };
}

/** One tala cycle of taps that leads into a recital. */
export function countInTaps(countIn: number, beat: number, angas: readonly number[], pitch: number): Float32Array {
  const samples = new Float32Array(Math.ceil((countIn + 0.2) * DRILL_RATE));
  addTalaTaps(samples, 0.05, countIn, beat, angas, pitch, 0.5);
  softClip(samples, 2.5, 0.85);
  return samples;
}

/** Times of the sounding tokens of a phrase on its own clock. */
export const expectedPulseTimes = (tokens: readonly string[], step: number): number[] =>
  tokens.flatMap((token, j) => (token === REST_PULSE ? [] : [j * step]));

export const jathiNames: readonly (readonly [n: number, name: string])[] = [
  [3, "Tisra"],
  [4, "Chatusra"],
  [5, "Khanda"],
  [7, "Misra"],
  [9, "Sankeerna"],
];

/** "Ko:" line of a jathi spoken twice. */
export function jathiLine(n: number): string {
  const row = (jathiTable[n] ?? []).join(" ");
  return `Ko: ${row} | ${row} ||`;
}
