// Notation blocks as they stand in a note's text: the blocks themselves for the inline grids, where
// they stand, and the swaras the editor marks. Which fences open a block is decided in ./fence for
// all of them (preview, marks, inline grids).
import type { System } from "./score";
import type { BadSwara } from "./marks";
import { notationSystem, walkFences } from "./fence";
import { blockModel } from "./model";

export type { BadSwara } from "./marks";

export { notationSystem } from "./fence";

export interface NotationBlockSpan {
  system: System;
  /** The block's lines between its fences, as written, joined by line feeds. */
  source: string;
  /** Offset of the end of the closing fence line. */
  end: number;
}

/** Every closed notation block of a text given line by line. */
export function findNotationBlocks(lines: Iterable<string>): NotationBlockSpan[] {
  const blocks: NotationBlockSpan[] = [];
  let body: string[] = [];
  for (const line of walkFences(lines)) {
    if (line.role === "open") body = [];
    else if (line.role === "body") body.push(line.text);
    else if (line.role === "close") blocks.push({ system: line.system!, source: body.join("\n"), end: line.from + line.text.length });
  }
  return blocks;
}

export interface TextSpan {
  from: number;
  to: number;
}

/**
 * Where the notation blocks of a text given line by line stand: from the start of the opening
 * fence's line to the end of the closing fence's line, or to the text's end for a block left open.
 */
export function findNotationSpans(lines: Iterable<string>): TextSpan[] {
  const spans: TextSpan[] = [];
  let openAt: number | null = null;
  let end = 0;
  for (const line of walkFences(lines)) {
    end = line.from + line.text.length;
    if (line.role === "open") openAt = line.from;
    else if (line.role === "close") {
      spans.push({ from: openAt!, to: end });
      openAt = null;
    }
  }
  if (openAt !== null) spans.push({ from: openAt, to: Math.max(openAt, end) });
  return spans;
}

/**
 * Where a whole new block goes for a caret at `caret` in a text given line by line: at the caret,
 * or, when the caret is inside a notation block, right after that block's closing fence, so that
 * the new block stands on its own. A block left open takes in the rest of the text, so the new
 * one goes before it.
 */
export function newBlockOffset(lines: Iterable<string>, caret: number): number {
  let openAt: number | null = null;
  for (const line of walkFences(lines)) {
    if (openAt === null && line.from > caret) break;
    const end = line.from + line.text.length;
    if (line.role === "open") openAt = line.from;
    else if (line.role === "close") {
      if (caret > openAt! && caret <= end) return end;
      openAt = null;
    }
  }
  return openAt !== null && caret > openAt ? openAt : caret;
}

/** Hindustani blocks get no marks: for the marks, only a carnatic fence opens a block. */
const carnaticOnly = (info: string): System | null => (notationSystem(info) === "carnatic" ? "carnatic" : null);

/** Swaras unknown or outside the raga in the Carnatic blocks of a text given line by line, in text order. */
export function findBadSwarasInLines(lines: Iterable<string>): BadSwara[] {
  const out: BadSwara[] = [];
  let block: { start: number; lines: string[] } | null = null;
  const close = () => {
    if (block) for (const f of blockModel(block.lines.join("\n"), "carnatic").marks) out.push({ from: f.from + block.start, to: f.to + block.start, msg: f.msg });
    block = null;
  };
  for (const line of walkFences(lines, carnaticOnly)) {
    if (line.role === "open") block = { start: line.from + line.text.length + 1, lines: [] };
    else if (line.role === "body") block?.lines.push(line.text);
    else if (line.role === "close") close();
  }
  close();
  return out;
}
/** The findings of a whole document text. */
export const findBadSwaras = (text: string): BadSwara[] => findBadSwarasInLines(text.split("\n"));
