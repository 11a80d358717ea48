// Reading a notation block's text into a Score. Every text parses: a line that is nothing else is
// a swara row, and what is not a swara becomes a cell that validation reports.
import { jathiSyllables, MAX_JATHI_PULSES } from "../data/ornaments";
import { ragaByKey, normKey, resolveSwara } from "../data/lookup";
import { swaraSemitones } from "../data/swaras";
import {
  headerKeySet,
  isHoldToken,
  lyricTokens,
  stripComment,
  type Cell,
  type KonnakkolItem,
  type NoteCell,
  type RowItem,
  type Score,
  type ScoreItem,
  type ScoreMeta,
  type SolluCell,
  type System,
} from "./score";

/** One swara in a token: name, octave and gamaka suffixes, an optional repeat digit. */
export const swaraTokenPattern = /([SsPp]|[RGMDNrgmdn][1-3]?)([+\-~^/\\w]*)([2-9])?/;

const SWARA_SCAN = new RegExp(swaraTokenPattern.source, "g");

/** Every swara match of a token, left to right; characters that cannot begin one are skipped. */
export function swaraMatches(token: string): RegExpExecArray[] {
  const found: RegExpExecArray[] = [];
  SWARA_SCAN.lastIndex = 0;
  for (let m = SWARA_SCAN.exec(token); m !== null; m = SWARA_SCAN.exec(token)) found.push(m);
  return found;
}

const SECTION_LINE = /^section:(.*)$/i;
const SANGATI_LINE = /^sangati:(.*)$/i;
const KONNAKKOL_LINE = /^ko(?:\((\d)\))?:(.*)$/i;
const LYRIC_LINE = /^sa:(.*)$/i;
const MEANING_LINE = /^me:(.*)$/i;
const HEADER_LINE = /^([A-Za-z][A-Za-z0-9_-]*):\s?(.*)$/;
const SWARA_PREFIX = /^sw:/i;

/** The header key a line sets, with its value, or null when the line is no header line. */
export function headerLine(line: string): { key: string; value: string } | null {
  const m = HEADER_LINE.exec(line);
  if (!m) return null;
  const key = m[1]!.toLowerCase();
  return headerKeySet.has(key) ? { key, value: m[2]!.trim() } : null;
}

/** Whether a trimmed, comment-free line is one of the non-row lines: section, sangati, lyric, meaning, konnakkol. */
export function isLabelledLine(line: string): boolean {
  return [SECTION_LINE, SANGATI_LINE, KONNAKKOL_LINE, LYRIC_LINE, MEANING_LINE].some((re) => re.test(line));
}

// One pair of parentheses around the whole row, each touching the word inside: a speed group
// stands apart from its parentheses, "( S R )".
const PARENTHESISED = /^\((?!\s)[^()]*[^\s()]\)$/;
const NOT_SWARA_LETTER = /[a-zA-Z]/;

/**
 * The words of a swara row's text (without its "Sw:") that is one parenthesised remark, such as
 * "(no clear pitch detected)", or null for a row of swaras. A remark holds some letter that no
 * swara is written with; "(S R G)" stays a row.
 */
export function rowRemark(text: string): string | null {
  const body = text.trim();
  if (!PARENTHESISED.test(body)) return null;
  const words = body.slice(1, -1);
  return NOT_SWARA_LETTER.test(words.replace(/[SsPpRrGgMmDdNnw]/g, "")) ? words : null;
}

/** Whether a trimmed, comment-free line is a swara row written as one remark. */
export const isRemarkLine = (line: string): boolean => rowRemark(line.replace(SWARA_PREFIX, "")) !== null;

const ROW_TOKEN = /\|\||\||[^\s|]+/g;

/** Bars wherever they stand, then white-space-separated tokens. */
function rowTokens(text: string): string[] {
  return text.match(ROW_TOKEN) ?? [];
}

/** Where a cell was written: offsets into the block's text. */
export interface SourceRange {
  from: number;
  to: number;
}

/** The source range of each cell of a parsed block. */
export type CellPlaces = Map<Cell, SourceRange>;

/** Whether a Carnatic block writes lower-case swaras, making upper case the octave above. */
export function usesLowercaseConvention(text: string): boolean {
  let lineStart = 0;
  for (const raw of text.split("\n")) {
    const code = stripComment(raw);
    const line = code.trim();
    const at = lineStart + code.length - code.trimStart().length;
    lineStart += raw.length + 1;
    if (line === "" || isLabelledLine(line) || headerLine(line) || isRemarkLine(line)) continue;
    const tokens = line.replace(SWARA_PREFIX, "").split(/\s+/);
    if (tokens.some((t) => /[srgmpdn]/.test(t))) return true;
  }
  return false;
}

const HINDUSTANI_KOMAL = new Set(["r", "g", "d", "n"]);

function swaraCell(match: RegExpMatchArray, lowercase: boolean, system: System, speed: number): NoteCell {
  const [, written, suffixes] = match as unknown as [string, string, string];
  let octave = 0;
  let explicit = false;
  let gamaka: string | undefined;
  for (const ch of suffixes) {
    if (ch === "+" || ch === "-") {
      octave += ch === "+" ? 1 : -1;
      explicit = true;
    } else gamaka = ch;
  }
  let text = written;
  if (system === "hindustani") {
    const cell: NoteCell = { kind: "note", text, octave, octExplicit: explicit };
    if (HINDUSTANI_KOMAL.has(text)) cell.komal = true;
    if (text === "M") cell.tivra = true;
    return finishCell(cell, gamaka, speed);
  }
  if (lowercase && /^[A-Z]/.test(written)) {
    octave += 1;
    explicit = true;
  }
  text = written.toUpperCase();
  return finishCell({ kind: "note", text, octave, octExplicit: explicit }, gamaka, speed);
}

function finishCell(cell: NoteCell, gamaka: string | undefined, speed: number): NoteCell {
  if (gamaka !== undefined) cell.gamaka = gamaka;
  if (speed > 0) cell.speed = speed;
  return cell;
}

function holdCell(text: string, speed: number): NoteCell {
  const cell: NoteCell = { kind: "note", text, dur: true };
  if (speed > 0) cell.speed = speed;
  return cell;
}

/** The cells of a swara row's text; with `places`, each cell's range is recorded there, the row's
 *  text standing at offset `at`. */
export function parseSwaraRow(text: string, lowercase: boolean, system: System, places?: CellPlaces, at = 0): Cell[] {
  const cells: Cell[] = [];
  let depth = 0;
  const place = (from: number, length: number) => {
    if (places) for (let i = placed; i < cells.length; i++) places.set(cells[i]!, { from: at + from, to: at + from + length });
    placed = cells.length;
  };
  let placed = 0;
  for (const found of text.matchAll(ROW_TOKEN)) {
    const token = found[0];
    if (token === "||") cells.push({ kind: "dbar" });
    else if (token === "|") cells.push({ kind: "bar" });
    else if (token === "(") depth += 1;
    else if (token === ")") depth = Math.max(0, depth - 1);
    else if (isHoldToken(token)) cells.push(holdCell(token, depth));
    else {
      const matches = swaraMatches(token);
      if (matches.length === 0) {
        const cell: NoteCell = { kind: "note", text: token.toUpperCase() };
        if (depth > 0) cell.speed = depth;
        cells.push(cell);
      }
      for (const match of matches) {
        cells.push(swaraCell(match, lowercase, system, depth));
        const repeat = match[3] ? Number(match[3]) : 1;
        for (let r = 1; r < repeat; r++) cells.push(holdCell(",", depth));
        place(found.index + match.index!, match[0].length);
      }
    }
    place(found.index, token.length);
  }
  return cells;
}

const JATHI_TOKEN = /^[TtKk](\d+)$/;

/** The sollus of a konnakkol row's text. */
export function parseSolluRow(text: string): SolluCell[] {
  const cells: SolluCell[] = [];
  for (const token of rowTokens(text)) {
    if (token === "||") cells.push({ kind: "dbar" });
    else if (token === "|") cells.push({ kind: "bar" });
    else if (/^[-_.]+$/.test(token)) cells.push({ kind: "sollu", text: "-", rest: true, accent: false });
    else {
      const jathi = JATHI_TOKEN.exec(token);
      const pulses = jathi ? Number(jathi[1]) : NaN;
      if (pulses <= MAX_JATHI_PULSES) {
        jathiSyllables(pulses).forEach((syllable, i) =>
          cells.push({ kind: "sollu", text: syllable, rest: false, accent: i === 0 }),
        );
        continue;
      }
      const sollu: SolluCell = { kind: "sollu", text: token, rest: false, accent: /^[A-Z]/.test(token) };
      const held = /^[A-Za-z]{2,}([2-9])$/.exec(token);
      if (held) sollu.hold = Number(held[1]);
      cells.push(sollu);
    }
  }
  return cells;
}

/** Gives the row's note cells the words of a lyric or meaning line, from the first word again. */
function assignWords(row: RowItem, text: string, field: "lyric" | "meaning"): void {
  const words = lyricTokens(text);
  let i = 0;
  for (const cell of row.cols) {
    if (cell.kind !== "note") continue;
    cell[field] = words[i++] ?? "";
  }
  if (field === "lyric") row.hasLyric = true;
  else row.hasMeaning = true;
}

const AUTO_OCTAVE_ON = new Set(["on", "true", "yes", "1", "auto"]);

/** Gives every swara without a written octave the octave nearest the swara before it. */
export function applyAutoOctave(score: Score): void {
  const raga = ragaByKey.get(normKey(score.meta.raga ?? ""));
  let reference: number | null = null;
  for (const item of score.items) {
    if (item.kind === "section") reference = null;
    if (item.kind !== "row") continue;
    for (const cell of item.cols) {
      if (cell.kind !== "note" || cell.dur || cell.octave === undefined) continue;
      const p = swaraSemitones[resolveSwara(cell.text, raga)];
      if (p === undefined) continue;
      if (cell.octExplicit) reference = p + 12 * cell.octave;
      else if (reference === null) {
        cell.octave = 0;
        reference = p;
      } else {
        let best = -2;
        for (let k = -1; k <= 2; k++) {
          if (Math.abs(p + 12 * k - reference) < Math.abs(p + 12 * best - reference)) best = k;
        }
        cell.octave = best;
        reference = p + 12 * best;
      }
    }
  }
}

function swaraRow(text: string, lowercase: boolean, system: System, places: CellPlaces | undefined, at: number): RowItem {
  const remark = rowRemark(text);
  if (remark !== null) return { kind: "row", cols: [], hasLyric: false, hasMeaning: false, remark };
  return { kind: "row", cols: parseSwaraRow(text, lowercase, system, places, at), hasLyric: false, hasMeaning: false };
}

/** The Score of a block's text; never throws. */
export const parseScore = (text: string, system: System = "carnatic"): Score => parseBlock(text, system);

/** The Score of a block's text, with the source range of every swara-row cell recorded in `places`. */
export function parseBlock(text: string, system: System, places?: CellPlaces): Score {
  const meta: ScoreMeta = {};
  const items: ScoreItem[] = [];
  const lowercase = system === "carnatic" && usesLowercaseConvention(text);
  let row: RowItem | null = null;
  const endRow = () => {
    if (row) items.push(row);
    row = null;
  };
  let lineStart = 0;
  for (const raw of text.split("\n")) {
    const code = stripComment(raw);
    const line = code.trim();
    const at = lineStart + code.length - code.trimStart().length;
    lineStart += raw.length + 1;
    let m: RegExpExecArray | null;
    if (line === "") endRow();
    else if ((m = SECTION_LINE.exec(line))) {
      endRow();
      items.push({ kind: "section", label: m[1]!.trim() });
    } else if ((m = SANGATI_LINE.exec(line))) {
      endRow();
      items.push({ kind: "sangati", label: m[1]!.trim() });
    } else if ((m = KONNAKKOL_LINE.exec(line))) {
      endRow();
      const item: KonnakkolItem = { kind: "konnakkol", sollus: parseSolluRow(m[2]!) };
      if (m[1] !== undefined) item.gati = Number(m[1]);
      items.push(item);
    } else if ((m = LYRIC_LINE.exec(line))) {
      if (row) assignWords(row, m[1]!, "lyric");
    } else if ((m = MEANING_LINE.exec(line))) {
      if (row) assignWords(row, m[1]!, "meaning");
    } else {
      const header = headerLine(line);
      endRow();
      if (header) meta[header.key] = header.value;
      else {
        const rowText = line.replace(SWARA_PREFIX, "");
        row = swaraRow(rowText, lowercase, system, places, at + line.length - rowText.length);
      }
    }
  }
  endRow();
  if (meta.tala === undefined && meta.taal !== undefined) meta.tala = meta.taal;
  meta.system = system;
  const score: Score = { meta, items };
  if (AUTO_OCTAVE_ON.has((meta.autooctave ?? "").trim().toLowerCase())) applyAutoOctave(score);
  return score;
}
