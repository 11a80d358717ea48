import { describe, expect, it } from "vitest";
import { applyTableAction, arrayLines, findTable, formatTable, tableAt, type TableAction } from "../../src/editor/tables";

const lines = (text: string) => arrayLines(text.split("\n"));

describe("findTable", () => {
  const text = ["intro", "| A | B | C |", "|:--|--:|:-:|", "| 1 | 2 |", "| x | y | z | extra |", "", "after | pipe"].join("\n");

  it("reads header, alignment and body rows from any line of the table", () => {
    for (const index of [1, 2, 3, 4]) {
      expect(findTable(lines(text), index)).toEqual({
        start: 1,
        end: 4,
        header: ["A", "B", "C"],
        align: ["l", "r", "c"],
        rows: [["1", "2"], ["x", "y", "z", "extra"]],
      });
    }
  });

  it.each([
    ["a line without a pipe", "| A |\n| --- |\nplain", 2],
    ["a pipe line without a delimiter line", "a | b\nc | d", 0],
    ["a lone header line", "| A | B |", 0],
    ["a second line that is not a delimiter", "| A |\n| -x- |", 0],
    ["a blank line", "| A |\n| --- |\n   ", 2],
  ])("finds nothing on %s", (_, source, index) => {
    expect(findTable(lines(source), index)).toBeNull();
  });

  it("fills and cuts the alignment list to the header's length", () => {
    expect(findTable(lines("| A | B | C |\n| :-: |"), 0)?.align).toEqual(["c", "", ""]);
    expect(findTable(lines("A | B\n--- | --: | :--"), 0)?.align).toEqual(["", "r"]);
  });
});

describe("formatTable", () => {
  it("pads every column to its widest cell, at least three, and keeps the colons at their ends", () => {
    const table = findTable(lines("|a|long cell|c|\n|:-|-:|:-:|\n|1|2|"), 0)!;
    expect(formatTable(table)).toEqual([
      "| a   | long cell | c   |",
      "| :-- | --------: | :-: |",
      "| 1   | 2         |     |",
    ]);
  });

  it("cuts body rows longer than the header", () => {
    const table = findTable(lines("| A |\n| --- |\n| 1 | 2 |"), 0)!;
    expect(formatTable(table)).toEqual(["| A   |", "| --- |", "| 1   |"]);
  });
});

describe("tableAt", () => {
  const source = "| A | B | C |\n| --- | --- | --- |\n| 1 | 2 | 3 |";
  it.each([
    [0, 0, 0, -2],
    [0, 6, 1, -2],
    [1, 0, 0, -1],
    [2, 13, 2, 0],
    [2, 12, 2, 0],
  ])("line %i column %i → column %i, body row %i", (line, col, column, bodyRow) => {
    const caret = tableAt(lines(source), line, col)!;
    expect({ column: caret.column, bodyRow: caret.bodyRow }).toEqual({ column, bodyRow });
  });

  it("counts columns without a leading pipe", () => {
    expect(tableAt(lines("A | B\n--- | ---\n1 | 2"), 2, 4)?.column).toBe(1);
  });
});

describe("applyTableAction", () => {
  const source = "| A | B |\n| --- | :-: |\n| 1 | 2 |\n| 3 |";
  const act = (line: number, col: number, action: TableAction) =>
    formatTable(applyTableAction(tableAt(lines(source), line, col)!, action));

  it.each<[string, number, number, TableAction, string[]]>([
    ["row+ below the caret's row", 2, 2, "row+", ["| A   | B   |", "| --- | :-: |", "| 1   | 2   |", "|     |     |", "| 3   |     |"]],
    ["row+ on the delimiter adds the first body row", 1, 0, "row+", ["| A   | B   |", "| --- | :-: |", "|     |     |", "| 1   | 2   |", "| 3   |     |"]],
    ["row+ on the header adds the first body row", 0, 0, "row+", ["| A   | B   |", "| --- | :-: |", "|     |     |", "| 1   | 2   |", "| 3   |     |"]],
    ["row- removes the caret's row", 3, 2, "row-", ["| A   | B   |", "| --- | :-: |", "| 1   | 2   |"]],
    ["row- on the delimiter only re-formats", 1, 2, "row-", ["| A   | B   |", "| --- | :-: |", "| 1   | 2   |", "| 3   |     |"]],
    ["col+ in the last column appends a column", 2, 7, "col+", ["| A   | B   | Column |", "| --- | :-: | ------ |", "| 1   | 2   |        |", "| 3   |     |        |"]],
    ["col+ in the first column", 0, 2, "col+", ["| A   | Column | B   |", "| --- | ------ | :-: |", "| 1   |        | 2   |", "| 3   |        |     |"]],
    ["col- removes the caret's column", 2, 7, "col-", ["| A   |", "| --- |", "| 1   |", "| 3   |"]],
    ["right aligns the caret's column", 0, 2, "right", ["| A   | B   |", "| --: | :-: |", "| 1   | 2   |", "| 3   |     |"]],
    ["left", 0, 7, "left", ["| A   | B   |", "| --- | :-- |", "| 1   | 2   |", "| 3   |     |"]],
  ])("%s", (_, line, col, action, expected) => {
    expect(act(line, col, action)).toEqual(expected);
  });

  it("leaves a one-column table's column in place", () => {
    const caret = tableAt(lines("| A |\n| --- |\n| 1 |"), 2, 1)!;
    expect(formatTable(applyTableAction(caret, "col-"))).toEqual(["| A   |", "| --- |", "| 1   |"]);
  });

  it("does not change the table it was given", () => {
    const caret = tableAt(lines(source), 2, 2)!;
    const before = JSON.stringify(caret.table);
    for (const action of ["row+", "row-", "col+", "col-", "center"] as const) applyTableAction(caret, action);
    expect(JSON.stringify(caret.table)).toBe(before);
  });
});
