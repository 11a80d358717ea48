// A recording as a draft notation block: the pitch track's stable notes named relative to Sa,
// snapped to the raga's swaras, held by the tempo and divided by the tala's bar lines.
import { normKey, ragaByKey, talaByKey } from "../data/lookup";
import { talaAngaCounts } from "../data/talas";
import { fencedBlock } from "../notation/fence";
import { ragaSwaraByPitchClass } from "../notation/transforms";
import { RecordingAnalysis, segmentNotes, tonicFromPitchTrack } from "./pitch";
import { identifyRaga, type RagaGuess } from "./raga-id";

export interface TranscribeOptions {
  /** Sa in Hz; 0 detects it. */
  sa: number;
  /** Empty identifies the raga. */
  ragaName: string;
  /** Empty writes no bar lines. */
  talaName: string;
  /** Beats per minute; 0 detects the tempo. */
  bpm: number;
  /** Separate the voice first (files only). */
  hdSeparation: boolean;
}

export interface TranscriptionResult {
  block: string;
  saNote: string;
}

/** The Sa choices the music tools offer: value in Hz as text, label. */
export const tonicChoices: readonly { value: string; label: string }[] = [
  { value: "196.00", label: "G3 (low)" },
  { value: "220.00", label: "A3" },
  { value: "233.08", label: "A#3" },
  { value: "246.94", label: "B3" },
  { value: "261.63", label: "C4" },
  { value: "277.18", label: "C#4" },
  { value: "293.66", label: "D4" },
  { value: "311.13", label: "D#4" },
  { value: "329.63", label: "E4" },
];

export const tonicChoiceText = (choice: { value: string; label: string }): string => `${choice.label} · ${choice.value} Hz`;

export const FALLBACK_SA = 261.63;

/** Sa for a 16 kHz recording without one of its own: the spectrum's tonic, else the track's, else
 *  C4. Given the recording's analysis, its spectra are not computed again. */
export function fallbackTonic(recording: ArrayLike<number> | RecordingAnalysis, f0: readonly number[]): number {
  const analysis = recording instanceof RecordingAnalysis ? recording : new RecordingAnalysis(recording, 16000);
  return analysis.tonic() || tonicFromPitchTrack(f0) || FALLBACK_SA;
}

/** The raga of a 16 kHz recording and the Sa it was heard against, from one analysis of it. */
export function identifyRecording(samples: ArrayLike<number>): { guess: RagaGuess | null; sa: number } {
  const analysis = new RecordingAnalysis(samples, 16000);
  const { f0 } = analysis.track();
  const sa = fallbackTonic(analysis, f0);
  return { guess: identifyRaga(f0, sa), sa };
}

export const PLAIN_SWARAS = ["S", "R1", "R2", "G2", "G3", "M1", "M2", "P", "D1", "D2", "N2", "N3"] as const;

const modulo12 = (x: number) => ((x % 12) + 12) % 12;

/** The swara of a semitone above Sa, snapped to the nearest swara of the map when there is one;
 *  one "+" or "-" for any octave above or below, taken from the unsnapped semitone. */
export function swaraForSemitone(semitone: number, map: ReadonlyMap<number, string> | null | undefined): string {
  const octave = Math.floor(semitone / 12);
  const pc = modulo12(semitone);
  let name: string = PLAIN_SWARAS[pc]!;
  if (map && map.size > 0) {
    let best = 13;
    for (const [mapped, swara] of map) {
      const d = Math.abs(mapped - pc);
      const distance = Math.min(d, 12 - d);
      if (distance < best) {
        best = distance;
        name = swara;
      }
    }
  }
  return name + (octave > 0 ? "+" : octave < 0 ? "-" : "");
}

/** Tokens with "|" after each beat group and "||" after the tala's last. */
export function insertBarLines(tokens: readonly string[], groups: readonly number[]): string {
  const out: string[] = [];
  let group = 0;
  let count = 0;
  for (const token of tokens) {
    out.push(token);
    if (++count < groups[group]!) continue;
    count = 0;
    group++;
    if (group === groups.length) {
      out.push("||");
      group = 0;
    } else {
      out.push("|");
    }
  }
  return out.join(" ");
}

const MAX_HOLDS = 8;

/** The swara row of a pitch track: one token per note, "," holds by its beats, "~" for a glide. */
export function buildSwaraLine(
  f0: readonly number[],
  hopSec: number,
  sa: number,
  map: ReadonlyMap<number, string> | null | undefined,
  bpm: number | null | undefined,
  groups: readonly number[] | null | undefined,
): string {
  const tempo = bpm ? Math.min(400, Math.max(20, bpm)) : 80;
  const beat = 60 / tempo;
  const glideGap = Math.round(0.18 / hopSec);
  const tokens: string[] = [];
  let previousName: string | null = null;
  let previousEnd: number | null = null;
  for (const segment of segmentNotes(f0, hopSec, sa)) {
    const name = swaraForSemitone(Math.round(segment.cent / 100), map);
    const end = segment.start + segment.len;
    if (name === previousName) {
      tokens[tokens.length - 1] = `${name}~`;
      previousEnd = end;
      continue;
    }
    const gap = previousEnd === null ? 0 : segment.start - previousEnd;
    tokens.push(gap > 0 && gap < glideGap ? `${name}~` : name);
    const holds = Math.min(MAX_HOLDS, Math.max(0, Math.round((segment.len * hopSec) / beat) - 1));
    for (let h = 0; h < holds; h++) tokens.push(",");
    previousName = name;
    previousEnd = end;
  }
  return groups && groups.length > 0 ? insertBarLines(tokens, groups) : tokens.join(" ");
}

/** The comment's remark on an identified raga. */
export function ragaGuessRemark(guess: RagaGuess): string {
  if (guess.confident) return " · raga auto-identified";
  return guess.alts.length > 0 ? ` · raga best-guess (or ${guess.alts.join(", ")} — same swaras)` : " · raga best-guess";
}

export interface BlockParts {
  ragaName: string;
  talaName: string;
  tempo: number;
  remarks: string;
  line: string;
}

export const TRANSCRIBED_COMMENT = "// transcribed from audio — best-effort, please verify & correct";

/** The draft block's text, starting with an empty line and ending with a line break. */
export function transcriptionBlock(parts: BlockParts): string {
  const lines: string[] = [];
  if (parts.ragaName) lines.push(`raga: ${parts.ragaName}`);
  if (parts.talaName) lines.push(`tala: ${parts.talaName}`);
  lines.push(`tempo: ${parts.tempo}`, "provenance: user-transcribed", TRANSCRIBED_COMMENT + parts.remarks);
  lines.push(`Sw: ${parts.line || "(no clear pitch detected)"}`);
  return fencedBlock("carnatic", lines);
}

/** Transcribes 16 kHz samples into a draft block, detecting what the options leave open. */
export function transcribeSamples(samples: Float32Array, options: TranscribeOptions): TranscriptionResult {
  const analysis = new RecordingAnalysis(samples, 16000);
  const { f0, hopSec } = analysis.track();
  let sa = options.sa;
  let saNote = "";
  if (!(sa > 0)) {
    sa = fallbackTonic(analysis, f0);
    saNote = ` (Sa auto ≈ ${sa.toFixed(1)} Hz)`;
  }
  let ragaName = options.ragaName;
  let ragaRemark = "";
  if (!ragaName) {
    const guess = identifyRaga(f0, sa);
    if (guess) {
      ragaName = guess.name;
      ragaRemark = ragaGuessRemark(guess);
    }
  }
  const raga = ragaByKey.get(normKey(ragaName)) ?? null;
  const tala = options.talaName ? (talaByKey.get(normKey(options.talaName)) ?? null) : null;
  let tempo = options.bpm;
  let tempoRemark = "";
  if (!(tempo > 0)) {
    tempo = analysis.tempo() || 80;
    tempoRemark = ` · tempo auto ≈ ${tempo} bpm`;
  }
  const line = buildSwaraLine(f0, hopSec, sa, ragaSwaraByPitchClass(raga), tempo, talaAngaCounts(tala));
  const block = transcriptionBlock({ ragaName, talaName: options.talaName, tempo, remarks: saNote + ragaRemark + tempoRemark, line });
  return { block, saNote };
}
