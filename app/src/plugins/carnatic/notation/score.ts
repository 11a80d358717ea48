// The parsed and timed forms of a notation block, and the small readings of its header that every
// music tool shares: system, Sa frequency, tempo, provenance.
import { noteLetterSemitones } from "../data/swaras";

export type System = "carnatic" | "hindustani";

/** Header values by lower-case key, trimmed; a key never written is absent. */
export type ScoreMeta = Record<string, string>;

export interface NoteCell {
  kind: "note";
  text: string;
  dur?: true;
  speed?: number;
  octave?: number;
  octExplicit?: boolean;
  gamaka?: string;
  komal?: true;
  tivra?: true;
  lyric?: string;
  meaning?: string;
}

export interface BarCell {
  kind: "bar" | "dbar";
}

export type Cell = NoteCell | BarCell;

export interface Sollu {
  kind: "sollu";
  text: string;
  rest: boolean;
  accent: boolean;
  hold?: number;
}

export type SolluCell = Sollu | BarCell;

export interface SectionItem {
  kind: "section" | "sangati";
  label: string;
}

export interface KonnakkolItem {
  kind: "konnakkol";
  sollus: SolluCell[];
  gati?: number;
}

export interface RowItem {
  kind: "row";
  cols: Cell[];
  hasLyric: boolean;
  hasMeaning: boolean;
  /** A row written as one parenthesised remark: its words, shown and never played. */
  remark?: string;
}

export type ScoreItem = SectionItem | KonnakkolItem | RowItem;

export interface Score {
  meta: ScoreMeta;
  items: ScoreItem[];
}

export interface ScoreEvent {
  /** Semitones above the block's Sa, 12 per octave; null is silence. */
  semi: number | null;
  beats: number;
  lyric?: string;
  gamaka?: string;
}

export interface ScoreSequence {
  events: ScoreEvent[];
  bpm: number;
}

export interface ScoreCheck {
  bad: Map<Cell, string>;
  /** Distinct messages in the order first met. */
  summary: string[];
}

/** The header keys a line may set; any other word before a colon makes a swara row. */
export const headerKeys: readonly string[] = [
  "raga",
  "tala",
  "taal",
  "tempo",
  "gati",
  "kalai",
  "sruti",
  "autooctave",
  "western",
  "percussion",
  "provenance",
  "type",
  "kriti",
  "title",
  "composer",
  "deity",
  "language",
  "mukhda",
  "mela",
  "thaat",
  "system",
];

export const headerKeySet: ReadonlySet<string> = new Set(headerKeys);

export interface ProvenanceInfo {
  label: string;
  color: string;
  draft?: true;
}

export const provenanceTable: Readonly<Record<string, ProvenanceInfo>> = {
  "pd-source": { label: "Public domain", color: "var(--muted)" },
  "user-authored": { label: "User-authored", color: "#22c55e" },
  "user-transcribed": { label: "User transcription", color: "var(--accent)" },
  "ai-generated-draft": { label: "AI draft — not the traditional tune", color: "var(--warn)", draft: true },
};

/** A header value that is there and not blank; the scaffolds write empty keys to be filled in. */
export function metaValue(meta: ScoreMeta, key: string): string | null {
  const value = Object.hasOwn(meta, key) ? meta[key] : undefined;
  return value !== undefined && value !== "" ? value : null;
}

export const isHindustani = (meta: ScoreMeta): boolean => meta.system === "hindustani";

/** The line before its first "//". */
export function stripComment(line: string): string {
  const at = line.indexOf("//");
  return at < 0 ? line : line.slice(0, at);
}

export const isHoldToken = (token: string): boolean => token === "," || token === ";" || token === "-";

/** The words of a lyric or meaning line; bar tokens are not words. */
export function lyricTokens(text: string): string[] {
  return text.split(/\s+/).filter((w) => w !== "" && w !== "|" && w !== "||");
}

export const DEFAULT_TEMPO = 80;

/** Beats per minute of a text: the leading integer clamped to 20-400; 80 when empty, zero or not a number. */
export function tempoFromText(text: string): number {
  const n = Number.parseInt(text.trim(), 10);
  if (Number.isNaN(n) || n === 0) return DEFAULT_TEMPO;
  return Math.min(400, Math.max(20, n));
}

export const scoreTempo = (meta: ScoreMeta): number => tempoFromText(meta.tempo ?? "");

const NOTE_NAME = /^([a-g])([#b]?)(-?\d+)$/i;

/** The Sa frequency of a block: a number of Hz, or a note name with octave (A4 = 440); null otherwise. */
export function srutiHz(meta: ScoreMeta): number | null {
  const value = (meta.sruti ?? "").trim();
  if (value === "") return null;
  if (/^\d/.test(value)) {
    const hz = Number(/^\d+(\.\d+)?/.exec(value)![0]);
    return Number.isFinite(hz) && hz > 0 ? hz : null;
  }
  const m = NOTE_NAME.exec(value.replace(/\s+/g, ""));
  if (!m) return null;
  const semitone = noteLetterSemitones[(m[1]! + m[2]!).toLowerCase()];
  if (semitone === undefined) return null;
  const hz = 440 * 2 ** ((semitone + 12 * (Number(m[3]) - 4) - 9) / 12);
  return Number.isFinite(hz) && hz > 0 ? hz : null;
}

/** The provenance kind: the header's first word, lower case, cut at a blank or "(". */
export function provenanceKind(meta: ScoreMeta): string {
  return (meta.provenance ?? "").trim().toLowerCase().split(/[\s(]/)[0] ?? "";
}

/** The remark after the provenance kind, without one pair of parentheses. */
export function provenanceNote(meta: ScoreMeta): string {
  const value = (meta.provenance ?? "").trim();
  const cut = value.search(/[\s(]/);
  let rest = cut < 0 ? "" : value.slice(cut).trim();
  if (rest.startsWith("(")) rest = rest.slice(1);
  if (rest.endsWith(")")) rest = rest.slice(0, -1);
  return rest.trim();
}
