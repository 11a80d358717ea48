import { describe, expect, it } from "vitest";
import { EditorState, Text } from "@codemirror/state";
import { countDocWords, countWords, noteStatsText, readingMinutes, selectionStatsText } from "../../src/editor/stats";
import { diagnosticDecorations, diagnosticMarks, setDiagnosticMarks } from "../../src/editor/diagnostics";
import { droppedImageName, imageLink, lastSegment, pastedImageName } from "../../src/editor/image-names";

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

describe("diagnostic marks", () => {
  const classes = (state: EditorState) => {
    const out: string[] = [];
    state.field(diagnosticMarks).between(0, state.doc.length, (from, to, deco) => {
      out.push(`${from}-${to}:${String(deco.spec.class)}`);
    });
    return out;
  };

  it("keeps non-empty entries, sorted, with error and warning classes, cut to the text", () => {
    const set = diagnosticDecorations(
      [
        { from: 6, to: 8, severity: "warning" },
        { from: 0, to: 2, severity: "error" },
        { from: 3, to: 3, severity: "error" },
        { from: 9, to: 50, severity: "info" },
        { from: 40, to: 50, severity: "error" },
      ],
      10,
    );
    const out: string[] = [];
    set.between(0, 10, (from, to, deco) => {
      out.push(`${from}-${to}:${String(deco.spec.class)}`);
    });
    expect(out).toEqual(["0-2:cm-diag-error", "6-8:cm-diag-warn", "9-10:cm-diag-warn"]);
  });

  it("moves marks with edits and replaces them all on the next set", () => {
    let state = EditorState.create({ doc: "abc def", extensions: diagnosticMarks });
    state = state.update({ effects: setDiagnosticMarks.of([{ from: 4, to: 7, severity: "error" }]) }).state;
    state = state.update({ changes: { from: 0, insert: "é😀" } }).state;
    expect(classes(state)).toEqual(["7-10:cm-diag-error"]);
    state = state.update({ effects: setDiagnosticMarks.of([]) }).state;
    expect(classes(state)).toEqual([]);
  });
});

describe("image names", () => {
  it.each([
    ["image.png", "image/jpeg", "pasted-1700000000000.jpg"],
    ["", "image/x-unknown", "pasted-1700000000000.png"],
    ["", "image/svg+xml", "pasted-1700000000000.svg"],
    ["shot.webp", "image/webp", "shot.webp"],
  ])("a pasted %j of type %s is stored as %s", (name, type, expected) => {
    expect(pastedImageName(name, type, 1700000000000)).toBe(expected);
  });

  it("names dropped files without a name and links under the name without its extension", () => {
    expect(droppedImageName("", 5)).toBe("image-5.png");
    expect(droppedImageName("a.gif", 5)).toBe("a.gif");
    expect(imageLink("pasted-5.png", "assets/pasted-5.png")).toBe("![pasted-5](assets/pasted-5.png)");
    expect(imageLink("my.photo.jpeg", "assets/x.jpeg")).toBe("![my.photo](assets/x.jpeg)");
    expect(lastSegment("C:\\pics\\cat.png")).toBe("cat.png");
    expect(lastSegment("/home/u/dog.jpg")).toBe("dog.jpg");
    expect(lastSegment("/home/u/")).toBe("image");
  });
});
