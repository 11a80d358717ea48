import { describe, expect, it } from "vitest";
import { EditorState, Text } from "@codemirror/state";
import { countDocWords, countWords, noteStatsText, readingMinutes, selectionStatsText } from "../../src/editor/stats";

describe("word counts", () => {
  it.each([
    ["", 0],
    ["  \n\t \n", 0],
    ["one", 1],
    ["two  words\nthree\u00a0four", 4],
    ["é😀 x-y", 2],
  ])("%j has %i words", (text, words) => {
    expect(countWords(text)).toBe(words);
    expect(countDocWords(Text.of(text.split("\n")))).toBe(words);
  });

  it.each([
    [1, 1],
    [99, 1],
    [299, 1],
    [300, 2],
    [500, 3],
    [700, 4],
  ])("%i words read in %i min", (words, minutes) => {
    expect(readingMinutes(words)).toBe(minutes);
  });

  it("formats the note and selection texts; a blank note shows nothing", () => {
    expect(noteStatsText(300, 1700)).toBe("300 words · 1700 chars · 2 min");
    expect(noteStatsText(0, 12)).toBe("");
    expect(selectionStatsText(2, 9)).toBe("2 words · 9 chars selected");
  });

  it("stays exact as a long document is edited piece by piece", () => {
    const lines = Array.from({ length: 5000 }, (_, i) => `line ${i} has five words`);
    let state = EditorState.create({ doc: lines.join("\n") });
    expect(countDocWords(state.doc)).toBe(25000);
    state = state.update({ changes: { from: 0, insert: "new words " } }).state;
    expect(countDocWords(state.doc)).toBe(25002);
    const mid = state.doc.line(2500);
    state = state.update({ changes: { from: mid.from, to: mid.to + 1 } }).state;
    expect(countDocWords(state.doc)).toBe(24997);
    // Joining two words at a line break makes one of them.
    const third = state.doc.line(3);
    state = state.update({ changes: { from: third.from - 1, to: third.from } }).state;
    expect(countDocWords(state.doc)).toBe(countWords(state.doc.toString()));
  });
});
