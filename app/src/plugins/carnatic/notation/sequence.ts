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

/** An event of a score's timeline: where it comes from in the grid and when it starts. */
export interface TimedEvent extends ScoreEvent {
  /** Index of the swara cell it sounds among the items' swara cells (the grid's `cn-sw` cells, in
   *  order); -1 for the silence of holds written before any swara. */
  cell: number;
  /** Beats from the start of the items. */
  start: number;
}

/** Scores that no one changes once read (see `fixTimeline`), and the full timelines made of them. */
const fixedScores = new WeakSet<Score>();
const fixedTimelines = new WeakMap<Score, readonly TimedEvent[]>();

/**
 * The events of the rows among `items` (all by default) in order, each with its swara cell and its
 * start: every swara cell, known or not, is one event; a hold lengthens the event before it.
 */
export function scoreTimeline(score: Score, items: readonly ScoreItem[] = score.items): readonly TimedEvent[] {
  const whole = items === score.items && fixedScores.has(score);
  const fixed = whole ? fixedTimelines.get(score) : undefined;
  if (fixed) return fixed;
  const events = timeline(score, items);
  if (whole) fixedTimelines.set(score, events);
  return events;
}

function timeline(score: Score, items: readonly ScoreItem[]): TimedEvent[] {
  const raga = ragaByKey.get(normKey(score.meta.raga ?? "")) ?? null;
  const events: TimedEvent[] = [];
  let cells = 0;
  let time = 0;
  for (const item of items) {
    if (item.kind !== "row") continue;
    for (const cell of item.cols) {
      if (cell.kind !== "note") continue;
      const unit = 1 / 2 ** (cell.speed ?? 0);
      if (cell.dur) {
        const beats = cell.text === ";" ? 2 * unit : unit;
        const last = events.at(-1);
        if (last) last.beats += beats;
        else events.push({ semi: null, beats, cell: -1, start: time });
        time += beats;
        continue;
      }
      const semi = swaraSemitone(cell.text, score.meta, raga);
      const event: TimedEvent = { semi: semi === null ? null : semi + 12 * (cell.octave ?? 0), beats: unit, cell: cells++, start: time };
      if (cell.lyric !== undefined) event.lyric = cell.lyric;
      if (cell.gamaka !== undefined) event.gamaka = cell.gamaka;
      events.push(event);
      time += unit;
    }
  }
  return events;
}

/** For a score that no one changes any more: its full timeline, once made, serves every later reading. */
export function fixTimeline(score: Score): void {
  fixedScores.add(score);
}

/** A timed event as the sound and the exports take it: pitch, length, lyric and gamaka. */
function soundingEvent({ semi, beats, lyric, gamaka }: TimedEvent): ScoreEvent {
  const event: ScoreEvent = { semi, beats };
  if (lyric !== undefined) event.lyric = lyric;
  if (gamaka !== undefined) event.gamaka = gamaka;
  return event;
}

/** The events of a timeline as sound and the exports take them. */
export const soundingEvents = (timeline: readonly TimedEvent[]): ScoreEvent[] => timeline.map(soundingEvent);

/** Events of the rows among `items` (all by default); a hold lengthens the event before it. */
export function sequenceScore(score: Score, items: readonly ScoreItem[] = score.items): ScoreSequence {
  return { events: soundingEvents(scoreTimeline(score, items)), bpm: scoreTempo(score.meta) };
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
