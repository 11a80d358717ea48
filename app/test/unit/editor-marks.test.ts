import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { diagnosticDecorations, diagnosticMarks, setDiagnosticMarks } from "../../src/editor/diagnostics";
import { droppedImageName, imageLink, lastSegment, pastedImageName } from "../../src/editor/image-names";
import { floatBarPosition } from "../../src/editor/float-position";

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

describe("floatBarPosition", () => {
  const at = (left: number, right: number, top: number) => ({ left, right, top });
  it.each([
    ["centred over a one-line selection", at(100, 100, 300), at(300, 300, 300), { left: 150, top: 252 }],
    ["above the higher of two lines", at(500, 500, 320), at(200, 200, 300), { left: 300, top: 252 }],
    ["kept 8 px from the left edge", at(0, 0, 300), at(20, 20, 300), { left: 8, top: 252 }],
    ["kept 8 px from the right edge", at(950, 950, 300), at(1000, 1000, 300), { left: 892, top: 252 }],
    ["never above 8 px from the top", at(100, 100, 10), at(300, 300, 10), { left: 150, top: 8 }],
  ])("%s", (_, start, end, expected) => {
    expect(floatBarPosition(start, end, 100, 40, 1000)).toEqual(expected);
  });
});
