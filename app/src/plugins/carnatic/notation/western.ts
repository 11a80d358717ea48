// Western note names under the swaras: counted from Sa as C, or absolute from the block's sruti.
import { normKey, ragaByKey } from "../data/lookup";
import type { RagaInfo } from "../data/ragas";
import { noteLetterSemitones, westernNoteNames } from "../data/swaras";
import { srutiHz, type NoteCell, type ScoreMeta } from "./score";
import { swaraSemitone } from "./sequence";

export type WesternMode = "relative" | "absolute";

const OFF = new Set(["", "off", "no", "false", "0"]);

export function westernMode(meta: ScoreMeta): WesternMode | null {
  const value = (meta.western ?? "").trim().toLowerCase();
  if (OFF.has(value)) return null;
  return value === "relative" ? "relative" : "absolute";
}

/** The pitch class of Sa (C = 0): from the sruti's Hz, else its note letter, else C. */
export function westernSaOffset(meta: ScoreMeta): number {
  if (westernMode(meta) === "relative") return 0;
  const sruti = (meta.sruti ?? "").trim();
  if (/^\d/.test(sruti)) {
    const hz = srutiHz(meta);
    if (hz !== null) {
      const midi = Math.round(69 + 12 * Math.log2(hz / 440));
      if (Number.isFinite(midi)) return ((midi % 12) + 12) % 12;
    }
    return 0;
  }
  const spelling = /^([a-g][#b]?)/i.exec(sruti)?.[1]?.toLowerCase();
  if (spelling !== undefined) {
    const semitone = noteLetterSemitones[spelling];
    if (semitone !== undefined) return semitone;
  }
  return 0;
}

export interface WesternContext {
  saOffset: number;
  raga: RagaInfo | null;
}

export function westernContext(meta: ScoreMeta): WesternContext | null {
  if (westernMode(meta) === null) return null;
  return { saOffset: westernSaOffset(meta), raga: ragaByKey.get(normKey(meta.raga ?? "")) ?? null };
}

/** The Western name of a cell's pitch, or empty text when it has none. */
export function westernNoteName(cell: NoteCell, meta: ScoreMeta, raga: RagaInfo | null, saOffset: number): string {
  const semi = swaraSemitone(cell.text, meta, raga);
  if (semi === null) return "";
  const pc = (((semi + 12 * (cell.octave ?? 0) + saOffset) % 12) + 12) % 12;
  return westernNoteNames[pc]!;
}
