// Fenced code blocks in a note's text: the fence itself, which fences open a notation block, the
// walk over a text's lines that finds the blocks, and the text of a new block. Every tool that
// reads or writes a fence does it here.
import type { System } from "./score";

/** What opens and closes a fenced block. */
export const FENCE = "```";

/** The notation system a fence's info string names, or null for any other code block: its info
 *  string, trimmed and lower-cased, is exactly "carnatic" or "hindustani". */
export function notationSystem(info: string): System | null {
  const lang = info.trim().toLowerCase();
  return lang === "carnatic" || lang === "hindustani" ? lang : null;
}

/** The info string of a fence line, or null when the line is no fence. */
export function fenceInfo(line: string): string | null {
  const trimmed = line.trim();
  return trimmed.startsWith(FENCE) ? trimmed.slice(FENCE.length) : null;
}

export const isFenceLine = (line: string): boolean => fenceInfo(line) !== null;

/** One line of a text as the fence walk sees it. */
export interface FencedLine {
  text: string;
  /** Offset of the line's start. */
  from: number;
  /** "open" and "close" are a notation block's fence lines; "body" is a line between them. */
  role: "open" | "close" | "body" | "outside";
  /** The system of the block the line opens, closes or lies in; null outside. */
  system: System | null;
}

/**
 * The lines of a text given line by line, each with its offset and its part in the notation
 * blocks: any fence line closes an open block, and outside a block a fence naming a notation
 * system (by default; `opens` may narrow that) opens one. A block left open runs to the end of the text.
 */
export function* walkFences(lines: Iterable<string>, opens: (info: string) => System | null = notationSystem): Generator<FencedLine> {
  let open: System | null = null;
  let from = 0;
  for (const text of lines) {
    const info = fenceInfo(text);
    if (info === null) yield { text, from, role: open ? "body" : "outside", system: open };
    else if (open) {
      yield { text, from, role: "close", system: open };
      open = null;
    } else {
      open = opens(info);
      yield { text, from, role: open ? "open" : "outside", system: open };
    }
    from += text.length + 1;
  }
}

/** The text of a new block as the tools insert it: a line feed, the opening fence with its info
 *  string, the lines, the closing fence and a final line feed. */
export const fencedBlock = (info: string, lines: readonly string[]): string => `\n${FENCE}${info}\n${lines.join("\n")}\n${FENCE}\n`;

/** Whether the text before the caret leaves a carnatic block open for the entry tools: a fence
 *  "carnatic" followed by no word character opens one, and a bare fence closes it. */
export function carnaticBlockOpen(textBefore: string): boolean {
  let open = false;
  for (const line of textBefore.split("\n")) {
    const trimmed = line.trim();
    if (!open && /^```carnatic(?![A-Za-z0-9_])/.test(trimmed)) open = true;
    else if (open && trimmed === FENCE) open = false;
  }
  return open;
}

/** The body of the note's first block whose fence line is exactly the carnatic fence; null without one. */
export function firstCarnaticBlock(text: string): string | null {
  const open = /(?:^|\n)```carnatic[ \t]*\r?\n/.exec(text);
  if (!open) return null;
  const from = open.index + open[0].length;
  const close = text.indexOf(FENCE, from);
  return text.slice(from, close < 0 ? undefined : close);
}
