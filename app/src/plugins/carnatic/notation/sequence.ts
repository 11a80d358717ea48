// The timed form of a score, and its division into sections.
import { normKey, ragaByKey, resolveSwara } from "../data/lookup";
import type { RagaInfo } from "../data/ragas";
import { hindustaniSemitones, swaraSemitones } from "../data/swaras";
import { isHindustani, scoreTempo, type Score, type ScoreEvent, type ScoreItem, type ScoreMeta, type ScoreSequence } from "./score";

/** Semitones above Sa of a cell's name in its block's system, or null for no pitch. */
export function swaraSemitone(text: string, meta: ScoreMeta, raga?: RagaInfo | null): number | null {
  const table = isHindustani(meta) ? hindustaniSemitones : swaraSemitones;
  const name = isHindustani(meta) ? text : resolveSwara(text, raga);
  return Object.hasOwn(table, name) ? table[name]! : null;
}

/** Events of the rows among `items` (all by default); a hold lengthens the event before it. */
export function sequenceScore(score: Score, items: readonly ScoreItem[] = score.items): ScoreSequence {
  const raga = ragaByKey.get(normKey(score.meta.raga ?? "")) ?? null;
  const events: ScoreEvent[] = [];
  for (const item of items) {
    if (item.kind !== "row") continue;
    for (const cell of item.cols) {
      if (cell.kind !== "note") continue;
      const unit = 1 / 2 ** (cell.speed ?? 0);
      if (cell.dur) {
        const beats = cell.text === ";" ? 2 * unit : unit;
        const last = events.at(-1);
        if (last) last.beats += beats;
        else events.push({ semi: null, beats });
        continue;
      }
      const semi = swaraSemitone(cell.text, score.meta, raga);
      const event: ScoreEvent = { semi: semi === null ? null : semi + 12 * (cell.octave ?? 0), beats: unit };
      if (cell.lyric !== undefined) event.lyric = cell.lyric;
      if (cell.gamaka !== undefined) event.gamaka = cell.gamaka;
      events.push(event);
    }
  }
  return { events, bpm: scoreTempo(score.meta) };
}

export interface ScoreSection {
  label: string;
  items: ScoreItem[];
}

/** The score cut at its section headings; items before the first heading form "Notation". */
export function scoreSections(score: Score): ScoreSection[] {
  const sections: ScoreSection[] = [];
  for (const item of score.items) {
    if (item.kind === "section") sections.push({ label: item.label, items: [] });
    else {
      if (sections.length === 0) sections.push({ label: "Notation", items: [] });
      sections.at(-1)!.items.push(item);
    }
  }
  return sections;
}
