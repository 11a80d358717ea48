// The editor's marks on one Carnatic block: swaras unknown or outside the raga, found by the marks'
// own reading of the rows. It differs from the parser's where the two disagree on purpose: a raga
// line counts from where it stands, "(" and ")" part tokens, a token ending in ":" is skipped.
import { normKey, ragaByKey, ragaSwaraSet } from "../data/lookup";
import { isLabelledLine, isRemarkLine, swaraMatches } from "./parse";
import { headerKeys, isHoldToken, stripComment } from "./score";
import { checkSwara } from "./validate";

export interface BadSwara {
  from: number;
  to: number;
  msg: string;
}

const RAGA_LINE = /^raga:(.*)$/i;
const HEADER_KEY_LINE = new RegExp(`^(?:${headerKeys.join("|")}):`, "i");
const ROW_TOKEN = /[^\s|()]+/g;

interface MarkRaga {
  name: string;
  set: Set<string> | null;
}

function markRow(line: string, start: number, raga: MarkRaga, out: BadSwara[]): void {
  for (const token of line.matchAll(ROW_TOKEN)) {
    const text = token[0];
    if (text.endsWith(":") || isHoldToken(text)) continue;
    const at = start + token.index;
    const matches = swaraMatches(text);
    if (matches.length === 0) {
      const msg = checkSwara(text.toUpperCase(), raga.set, raga.name);
      if (msg) out.push({ from: at, to: at + text.length, msg });
    }
    for (const m of matches) {
      const msg = checkSwara(m[1]!.toUpperCase(), raga.set, raga.name);
      if (msg) out.push({ from: at + m.index!, to: at + m.index! + m[0].length, msg });
    }
  }
}

/** The findings of one Carnatic block's lines, with offsets from the block's first line. */
export function blockFindings(lines: readonly string[]): BadSwara[] {
  const out: BadSwara[] = [];
  let raga: MarkRaga = { name: "", set: null };
  let offset = 0;
  for (const line of lines) {
    const start = offset;
    offset += line.length + 1;
    const code = stripComment(line);
    const trimmed = code.trim();
    const ragaLine = RAGA_LINE.exec(trimmed);
    if (ragaLine) {
      const name = ragaLine[1]!.trim();
      const row = ragaByKey.get(normKey(name));
      raga = { name, set: row ? ragaSwaraSet(row) : null };
    } else if (!HEADER_KEY_LINE.test(trimmed) && !isLabelledLine(trimmed) && !isRemarkLine(trimmed)) {
      markRow(code, start, raga, out);
    }
  }
  return out;
}
