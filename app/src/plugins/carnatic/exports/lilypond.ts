// LilyPond source of a block's melody (with its sahitya as lyrics when it has any).
import { metaValue, type Score } from "../notation/score";
import { sequenceScore } from "../notation/sequence";
import { pitchClass, provenanceText } from "./names";

export const lilyPondPitchNames = ["c", "cis", "d", "dis", "e", "f", "fis", "g", "gis", "a", "ais", "b"];

const DURATIONS: readonly [beats: number, token: string][] = [
  [4, "1"], [3, "2."], [2, "2"], [1.5, "4."], [1, "4"], [0.75, "8."], [0.5, "8"], [0.375, "16."], [0.25, "16"], [0.125, "32"],
];

/** The duration token nearest to a length in beats (the longer on a tie). */
export function lilyPondDuration(beats: number): string {
  let best = DURATIONS[0]!;
  for (const entry of DURATIONS) if (Math.abs(entry[0] - beats) < Math.abs(best[0] - beats)) best = entry;
  return best[1];
}

/** c' is middle C (MIDI 60); each octave up adds an apostrophe, each down a comma. */
export function lilyPondPitch(midi: number): string {
  const k = Math.floor(midi / 12) - 4;
  return lilyPondPitchNames[pitchClass(midi)]! + (k > 0 ? "'".repeat(k) : ",".repeat(-k));
}

/** A LilyPond string: backslashes and quotes escaped, so the value cannot end the string early. */
export function lilyPondString(value: string): string {
  return `"${value.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}

// A word of the lyrics is a quoted string: bare, "2" would read as a duration, "{" would open a
// block and "#(…)" would run Scheme. "_" (and a missing word) keeps the syllable before going.
const lyricWord = (lyric: string | undefined) => (lyric && lyric !== "_" ? lilyPondString(lyric) : "_");

export function buildLilyPond(score: Score): string {
  const { meta } = score;
  const { events, bpm } = sequenceScore(score);
  const sounding = events.filter((e) => e.semi !== null);
  const withLyrics = sounding.some((e) => e.lyric !== undefined && e.lyric !== "" && e.lyric !== "_");
  const tokens = events.map((e) => (e.semi === null ? "r" : lilyPondPitch(60 + e.semi)) + lilyPondDuration(e.beats));
  const title = metaValue(meta, "kriti") ?? metaValue(meta, "type") ?? metaValue(meta, "raga") ?? "Carnatic score";
  const lines = ['\\version "2.20.0"'];
  const provenance = provenanceText(meta);
  if (provenance !== null) lines.push(`% provenance: ${provenance.replace(/[\r\n]/g, " ")}`);
  lines.push("\\header {", `  title = ${lilyPondString(title)}`);
  const composer = metaValue(meta, "composer");
  if (composer !== null) lines.push(`  composer = ${lilyPondString(composer)}`);
  const raga = metaValue(meta, "raga");
  if (raga !== null) {
    const tala = metaValue(meta, "tala");
    lines.push(`  subtitle = ${lilyPondString(`Raga ${raga}${tala !== null ? ` · ${tala}` : ""}`)}`);
  }
  lines.push("}", `melody = { \\tempo 4 = ${bpm} ${tokens.join(" ")} }`);
  if (withLyrics) lines.push(`words = \\lyricmode { ${sounding.map((e) => lyricWord(e.lyric)).join(" ")} }`);
  lines.push("\\score {");
  if (withLyrics) {
    lines.push("  \\new Staff <<", '    \\new Voice = "mel" { \\melody }', '    \\new Lyrics \\lyricsto "mel" { \\words }', "  >>");
  } else {
    lines.push("  \\new Staff { \\melody }");
  }
  lines.push("  \\layout { }", "}");
  return lines.map((line) => `${line}\n`).join("");
}
