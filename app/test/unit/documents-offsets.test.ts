import { describe, expect, it } from "vitest";
import {
  byteOffsetToIndex,
  byteOffsetsToIndices,
  computeSingleEdit,
  editsFor,
  utf8Length,
} from "../../src/documents/offsets";

const bytes = (text: string) => new TextEncoder().encode(text);

/** Applies a byte-range edit the way the native side does: on the UTF-8 bytes. */
function applyEdit(oldText: string, edit: { start: number; end: number; replacement: string }): string {
  const b = bytes(oldText);
  const out = [...b.slice(0, edit.start), ...bytes(edit.replacement), ...b.slice(edit.end)];
  return new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array(out));
}

describe("utf8Length", () => {
  it.each([
    ["", 0],
    ["abc", 3],
    ["é", 2],
    ["ö€", 5],
    ["😀", 4],
    ["a😀b", 6],
    ["\ud800", 3], // a lone surrogate is written as the replacement character
  ])("%j is %i bytes", (text, n) => expect(utf8Length(text)).toBe(n));
});

describe("byteOffsetToIndex", () => {
  const text = "aé😀b"; // bytes: a=0, é=1..2, 😀=3..6, b=7; units: a=0, é=1, 😀=2..3, b=4
  it.each([
    [0, 0],
    [1, 1],
    [2, 2], // inside é: the position after it
    [3, 2],
    [4, 4], // inside the emoji: after the whole pair, never between its halves
    [7, 4],
    [8, 5],
    [99, 5], // past the end: the text's length
  ])("byte %i → index %i", (offset, index) => expect(byteOffsetToIndex(text, offset)).toBe(index));

  it("converts an unsorted list in one pass, answering in the list's order", () => {
    const offsets = [7, 0, 3, 99, 1, 3];
    expect(byteOffsetsToIndices(text, offsets)).toEqual(offsets.map((o) => byteOffsetToIndex(text, o)));
    expect(byteOffsetsToIndices(text, offsets)).toEqual([4, 0, 2, 5, 1, 2]);
  });
});

describe("computeSingleEdit", () => {
  it.each([
    // old, new, expected edit
    ["same é😀", "same é😀", { start: 11, end: 11, replacement: "" }],
    ["é", "éö😀", { start: 2, end: 2, replacement: "ö😀" }],
    ["ö", "o", { start: 0, end: 2, replacement: "o" }],
    ["aaa", "aaaa", { start: 3, end: 3, replacement: "a" }], // prefix first, never before it
    ["abcabc", "abc", { start: 3, end: 6, replacement: "" }],
    ["x😀y", "x😃y", { start: 1, end: 5, replacement: "😃" }], // pairs differing only in the low half
    ["😀", "🙀", { start: 0, end: 4, replacement: "🙀" }],
    ["a😀", "a", { start: 1, end: 5, replacement: "" }],
    ["", "é", { start: 0, end: 0, replacement: "é" }],
    ["é\nb", "", { start: 0, end: 4, replacement: "" }],
  ])("%j → %j", (oldText, newText, edit) => {
    expect(computeSingleEdit(oldText, newText)).toEqual(edit);
    expect(applyEdit(oldText, edit)).toBe(newText);
  });

  it("sends no edit for identical texts and one for any change", () => {
    expect(editsFor("é😀", "é😀")).toEqual([]);
    expect(editsFor("é", "é ")).toEqual([{ start: 2, end: 2, replacement: " " }]);
  });

  it("round-trips random edits of multi-byte text on the bytes", () => {
    const alphabet = ["a", "é", "ö", "😀", "😃", "\n", "€"];
    let seed = 7;
    const rand = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
    const word = () => Array.from({ length: rand(8) }, () => alphabet[rand(alphabet.length)]).join("");
    for (let k = 0; k < 500; k++) {
      const oldText = word() + word();
      const newText = word() + [...oldText].slice(rand(3)).join("");
      expect(applyEdit(oldText, computeSingleEdit(oldText, newText))).toBe(newText);
    }
  });
});
