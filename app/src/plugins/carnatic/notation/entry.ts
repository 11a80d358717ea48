// The text that the notation-entry tools write: a new sangati copied from the line above the
// caret, a cell grid's avartana, a composition scaffold's celled lines, and the reading of where a
// notation block is open. Pure text in, text out.
import type { TalaInfo } from "../data/talas";
import { talaAngaCounts } from "../data/talas";
import { fencedBlock, isFenceLine } from "./fence";

export { carnaticBlockOpen } from "./fence";

/** The swaras of the palette and the cell grid, in button order. */
export const paletteSwaras = ["S", "R1", "R2", "G2", "G3", "M1", "M2", "P", "D1", "D2", "N2", "N3"] as const;

export const octaveMark = (octave: number): string => (octave < 0 ? "-" : octave > 0 ? "+" : "");

const CONTROL_WORDS =
  "section|sangati|sa|me|ko|ko\\(\\d\\)|raga|mela|tala|taal|thaat|mukhda|system|tempo|gati|kalai|composer|type|kriti|title|sruti|deity|language|western|autooctave|percussion|provenance";
const CONTROL_LINE = new RegExp(`^(?:${CONTROL_WORDS})\\s*:`, "i");

/** A header, section, lyric or other labelled line: never the source of a sangati. */
export const sangatiControlLine = (line: string): boolean => CONTROL_LINE.test(line.trim());

export interface SangatiPlan {
  number: number;
  copy: string;
}

/** The swara line to copy for a new sangati at caret line `caret` (0-based) and its number, or
 *  null when there is none above the caret. */
export function sangatiPlan(lines: readonly string[], caret: number): SangatiPlan | null {
  let copy: string | null = null;
  for (let i = caret; i >= 0; i--) {
    const line = lines[i] ?? "";
    if (i < caret && isFenceLine(line)) break;
    const body = line.split("//")[0]!.trim();
    if (body !== "" && !sangatiControlLine(line) && !isFenceLine(line)) {
      copy = line.trim();
      break;
    }
  }
  if (copy === null) return null;
  let count = 0;
  for (let i = caret; i >= 0; i--) {
    const trimmed = (lines[i] ?? "").trim();
    if (isFenceLine(trimmed)) break;
    if (trimmed.toLowerCase().startsWith("sangati:")) count++;
  }
  return { number: count + 1, copy };
}

/** Running sums of the anga counts: the cell indexes a bar falls before. */
export function barPositions(angas: readonly number[]): Set<number> {
  const bars = new Set<number>();
  let sum = 0;
  for (const anga of angas) if ((sum += anga) > 0) bars.add(sum);
  return bars;
}

/** One avartana's line from the cell grid: bars at anga boundaries, "," for empty cells, "||". */
export function cellGridLine(cells: readonly string[], angas: readonly number[]): string {
  const bars = barPositions(angas);
  const tokens: string[] = [];
  cells.forEach((cell, i) => {
    if (i > 0 && bars.has(i)) tokens.push("|");
    tokens.push(cell || ",");
  });
  tokens.push("||");
  return tokens.join(" ");
}

/** The free grid's number of cells from its count field: floored, at most 64, 8 when unusable. */
export function cellCount(text: string): number {
  const n = Math.floor(Number(String(text).trim() === "" ? NaN : text));
  if (!Number.isFinite(n) || n < 1) return 8;
  return Math.min(64, n);
}

export const jaathiChoices = [
  [3, "Tisra (3)"],
  [4, "Chatusra (4)"],
  [5, "Khanda (5)"],
  [7, "Misra (7)"],
  [9, "Sankeerna (9)"],
] as const;

function angaCells(anga: string, jaathi: number): number {
  if (anga.startsWith("laghu")) return jaathi;
  if (anga.startsWith("drutam")) return 2;
  if (anga.startsWith("anudrutam")) return 1;
  return 0;
}

/** Cells per anga of one avartana: laghus take the jaathi; each count times the kale. */
export function compositionAngaCells(tala: TalaInfo | null | undefined, jaathi: number, kale: number): number[] {
  if (!tala || !Array.isArray(tala.angas)) {
    const counts = talaAngaCounts(tala);
    return (counts.length > 0 ? counts : [4, 2, 2]).map((n) => n * kale);
  }
  return tala.angas.map((a) => angaCells(a, jaathi) * kale).filter((n) => n > 0);
}

function celledTokens(cells: readonly number[], avartanas: number, token: string): string {
  const out: string[] = [];
  for (let a = 0; a < avartanas; a++) {
    cells.forEach((count, i) => {
      out.push(...Array<string>(count).fill(token), i === cells.length - 1 ? "||" : "|");
    });
  }
  return out.join(" ");
}

export function compositionGridLines(cells: readonly number[], avartanas: number, withLyrics: boolean): string {
  const swaras = `Sw: ${celledTokens(cells, avartanas, ",")}`;
  return withLyrics ? `${swaras}\nSa: ${celledTokens(cells, avartanas, "_")}` : swaras;
}

export interface CompositionFields {
  title: string;
  composer: string;
  raga: string;
  tala: string;
  jaathi: number;
  avartanas: number;
  lyrics: boolean;
}

/** The whole scaffold block: header lines, then the three sections with their celled lines. */
export function compositionText(f: CompositionFields, cells: readonly number[]): string {
  const header = [
    f.raga && `raga: ${f.raga}`,
    `tala: ${f.tala}`,
    f.jaathi !== 4 && `gati: ${f.jaathi}`,
    f.composer && `composer: ${f.composer}`,
    f.title && `kriti: ${f.title}`,
    "provenance: user-authored",
  ].filter((line): line is string => typeof line === "string" && line !== "");
  const grid = compositionGridLines(cells, f.avartanas, f.lyrics);
  const sections = ["Pallavi", "Anupallavi", "Charanam"].map((name) => `\nsection: ${name}\n${grid}`).join("\n");
  // The sections begin with a line feed: an empty line parts them from the header.
  return fencedBlock("carnatic", [...header, sections]);
}

/** What `insertNotation` writes: the text between line breaks inside an open block, else a new
 *  block around it. */
export function notationInsertText(text: string, insideBlock: boolean): string {
  if (insideBlock) return `\n${text}\n`;
  return fencedBlock("carnatic", ["tala: Adi", "tempo: 80", "", text]);
}
