// MusicXML 3.1 (partwise) of a block's melody: one part, one measure holding every note.
import { metaValue, type Score, type ScoreEvent } from "../notation/score";
import { sequenceScore } from "../notation/sequence";
import { escapeXml, pitchClass, provenanceText, roundHalfUp } from "./names";

/** Step and alteration of each pitch class (sharps only). */
export const musicXmlSteps: readonly (readonly [step: string, alter: number])[] = [
  ["C", 0], ["C", 1], ["D", 0], ["D", 1], ["E", 0], ["F", 0], ["F", 1], ["G", 0], ["G", 1], ["A", 0], ["A", 1], ["B", 0],
];

const DOCTYPE =
  '<!DOCTYPE score-partwise PUBLIC "-//Recordare//DTD MusicXML 3.1 Partwise//EN" "http://www.musicxml.org/dtds/partwise.dtd">';

/** The notes MusicXML can write: octaves 0 to 9, C0 (MIDI 12) to B9 (MIDI 131). */
const LOWEST_NOTE = 12;
const HIGHEST_NOTE = 131;

/** Past this many divisions per quarter note, lengths are rounded instead (a swara 2^-19 beat long). */
const MAX_DIVISIONS = 2 ** 20;

/** Divisions per quarter note: 4, doubled until every length is a whole number of divisions. */
export function musicXmlDivisions(events: readonly ScoreEvent[]): number {
  let divisions = 4;
  while (divisions < MAX_DIVISIONS && !events.every((e) => Number.isInteger(e.beats * divisions))) divisions *= 2;
  return divisions;
}

function noteXml(semi: number | null, beats: number, divisions: number): string {
  const duration = `<duration>${Math.max(1, roundHalfUp(beats * divisions))}</duration><type>quarter</type>`;
  if (semi === null) return `<note><rest/>${duration}</note>`;
  const midi = 60 + semi;
  const [step, alter] = musicXmlSteps[pitchClass(midi)]!;
  const alterXml = alter ? `<alter>${alter}</alter>` : "";
  return `<note><pitch><step>${step}</step>${alterXml}<octave>${Math.floor(midi / 12) - 1}</octave></pitch>${duration}</note>`;
}

/** Refuses a score with a swara MusicXML cannot write, naming it by its place among the sounding ones. */
function checkRange(events: readonly ScoreEvent[]): void {
  const sounding = events.filter((e) => e.semi !== null);
  const outside = sounding.findIndex((e) => 60 + e.semi! < LOWEST_NOTE || 60 + e.semi! > HIGHEST_NOTE);
  if (outside >= 0) throw new Error(`swara ${outside + 1} lies outside the octaves MusicXML can write (C0 to B9)`);
}

export function buildMusicXml(score: Score): string {
  const { meta } = score;
  const { events, bpm } = sequenceScore(score);
  checkRange(events);
  const divisions = musicXmlDivisions(events);
  const title = metaValue(meta, "kriti") ?? metaValue(meta, "raga") ?? "Carnatic score";
  const provenance = provenanceText(meta);
  const identification =
    provenance === null
      ? ""
      : `<identification><miscellaneous><miscellaneous-field name="provenance">${escapeXml(provenance)}</miscellaneous-field></miscellaneous></identification>`;
  const attributes =
    `<attributes><divisions>${divisions}</divisions>` +
    "<key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>" +
    "<clef><sign>G</sign><line>2</line></clef></attributes>";
  // The tempo stands on its own in the measure: a direction must hold a direction-type.
  const body =
    `<score-partwise version="3.1"><work><work-title>${escapeXml(title)}</work-title></work>${identification}` +
    '<part-list><score-part id="P1"><part-name>Voice</part-name></score-part></part-list>' +
    `<part id="P1"><measure number="1">${attributes}<sound tempo="${bpm}"/>${events.map((e) => noteXml(e.semi, e.beats, divisions)).join("")}</measure></part>` +
    "</score-partwise>";
  return `<?xml version="1.0" encoding="UTF-8"?>\n${DOCTYPE}\n${body}`;
}
