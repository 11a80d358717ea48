// Pipe tables: finding the table around a line, formatting it, and the row, column and alignment
// actions of the table group. Pure functions over lines of text.

export type Align = "l" | "c" | "r" | "";

export interface TableModel {
  /** Index of the header line among the text's lines. */
  start: number;
  /** Index of the table's last line. */
  end: number;
  header: string[];
  align: Align[];
  rows: string[][];
}

/** Lines by index; a plain array serves, and so does a view onto an editor document. */
export interface LineSource {
  readonly length: number;
  line(index: number): string;
}

export const arrayLines = (lines: readonly string[]): LineSource => ({
  length: lines.length,
  line: (i) => lines[i] ?? "",
});

export type TableAction = "row+" | "row-" | "col+" | "col-" | "left" | "center" | "right" | "format";

export const TABLE_ACTIONS: readonly TableAction[] = ["row+", "row-", "col+", "col-", "left", "center", "right", "format"];

const MIN_WIDTH = 3;

const belongs = (line: string) => line.includes("|") && line.trim() !== "";

const DELIMITER = /^\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?$/;

export function isDelimiterLine(line: string): boolean {
  const t = line.trim();
  return t.includes("-") && t.includes("|") && DELIMITER.test(t);
}

export function splitCells(line: string): string[] {
  let t = line.trim();
  if (t.startsWith("|")) t = t.slice(1);
  if (t.endsWith("|")) t = t.slice(0, -1);
  return t.split("|").map((cell) => cell.trim());
}

function alignOf(cell: string): Align {
  const c = cell.trim();
  const left = c.startsWith(":");
  const right = c.endsWith(":");
  if (left && right) return "c";
  if (right) return "r";
  if (left) return "l";
  return "";
}

export function findTable(lines: LineSource, index: number): TableModel | null {
  if (index < 0 || index >= lines.length || !belongs(lines.line(index))) return null;
  let start = index;
  while (start > 0 && belongs(lines.line(start - 1))) start--;
  let end = index;
  while (end + 1 < lines.length && belongs(lines.line(end + 1))) end++;
  if (end - start < 1 || !isDelimiterLine(lines.line(start + 1))) return null;
  const header = splitCells(lines.line(start));
  const align = splitCells(lines.line(start + 1)).map(alignOf).slice(0, header.length);
  while (align.length < header.length) align.push("");
  const rows: string[][] = [];
  for (let i = start + 2; i <= end; i++) rows.push(splitCells(lines.line(i)));
  return { start, end, header, align, rows };
}

function delimiterCell(width: number, align: Align): string {
  const dashes = "-".repeat(width);
  switch (align) {
    case "c":
      return `:${dashes.slice(2)}:`;
    case "l":
      return `:${dashes.slice(1)}`;
    case "r":
      return `${dashes.slice(1)}:`;
    default:
      return dashes;
  }
}

export function formatTable(table: TableModel): string[] {
  const n = table.header.length;
  const rows = table.rows.map((row) => Array.from({ length: n }, (_, k) => row[k] ?? ""));
  const widths = table.header.map((cell, k) => Math.max(MIN_WIDTH, cell.length, ...rows.map((row) => row[k]!.length)));
  const line = (cells: readonly string[]) => `| ${cells.map((cell, k) => cell.padEnd(widths[k]!)).join(" | ")} |`;
  return [
    line(table.header),
    line(widths.map((w, k) => delimiterCell(w, table.align[k] ?? ""))),
    ...rows.map(line),
  ];
}

export interface TableCaret {
  table: TableModel;
  /** The caret's column, within the header's cells. */
  column: number;
  /** 0 on the first body line, -1 on the delimiter line, -2 on the header. */
  bodyRow: number;
}

/** The table around the caret, given the caret's line index and its column within that line. */
export function tableAt(lines: LineSource, lineIndex: number, columnInLine: number): TableCaret | null {
  const table = findTable(lines, lineIndex);
  if (!table) return null;
  const text = lines.line(lineIndex);
  let pipes = 0;
  for (let i = 0; i < columnInLine && i < text.length; i++) if (text[i] === "|") pipes++;
  if (text.trimStart().startsWith("|")) pipes--;
  const column = Math.max(0, Math.min(pipes, table.header.length - 1));
  return { table, column, bodyRow: lineIndex - (table.start + 2) };
}

/** The table after an action; the input is left as it was. */
export function applyTableAction(caret: TableCaret, action: TableAction): TableModel {
  const { column, bodyRow } = caret;
  const t = caret.table;
  const table: TableModel = { ...t, header: [...t.header], align: [...t.align], rows: t.rows.map((row) => [...row]) };
  const n = table.header.length;
  switch (action) {
    case "row+":
      // On the header or the delimiter line the new row becomes the first body row.
      table.rows.splice(Math.max(0, bodyRow + 1), 0, Array<string>(n).fill(""));
      break;
    case "row-":
      if (bodyRow >= 0) table.rows.splice(bodyRow, 1);
      break;
    case "col+":
      table.header.splice(column + 1, 0, "Column");
      table.align.splice(column + 1, 0, "");
      for (const row of table.rows) {
        if (row.length >= column + 1) row.splice(column + 1, 0, "");
        else row.push("");
      }
      break;
    case "col-":
      if (n > 1) {
        table.header.splice(column, 1);
        table.align.splice(column, 1);
        for (const row of table.rows) row.splice(column, 1);
      }
      break;
    case "left":
      table.align[column] = "l";
      break;
    case "center":
      table.align[column] = "c";
      break;
    case "right":
      table.align[column] = "r";
      break;
    case "format":
      break;
  }
  return table;
}

/** The three-line table that "Insert table" adds. */
export const NEW_TABLE = "| Column 1 | Column 2 |\n| --- | --- |\n|  |  |\n";
