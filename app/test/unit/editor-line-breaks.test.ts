// @vitest-environment jsdom
// A note's own line break through the editor, and a note's text reloaded in place.
import { beforeAll, describe, expect, it } from "vitest";
import { EditorSelection } from "@codemirror/state";
import { undo } from "@codemirror/commands";
import { insertNewlineContinueMarkup } from "@codemirror/lang-markdown";
import type { MarkdownEditorHandle } from "../../src/editor";
import { diagnosticMarks } from "../../src/editor/diagnostics";
import { insertTable } from "../../src/editor/commands";
import { lineBreakOf } from "../../src/editor/line-breaks";

let editor: MarkdownEditorHandle;

beforeAll(async () => {
  // jsdom lays nothing out; CodeMirror only needs these to exist.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  const { createMarkdownEditor } = await import("../../src/editor");
  editor = createMarkdownEditor(document.body.appendChild(document.createElement("div")), { main: true });
});

const view = () => editor.view;
const caretAt = (pos: number) => view().dispatch({ selection: EditorSelection.cursor(pos) });

describe("a note's line break", () => {
  it.each([
    ["CRLF", "# A\r\n\r\nb\r\n", "\r\n", 4],
    ["LF", "# A\n\nb\n", "\n", 4],
    ["CR", "a\rb", "\r", 2],
    ["CRLF first, a stray LF kept inside its line", "a\r\nb\nc\r\n", "\r\n", 3],
    ["LF first, a stray CR kept at its line's end", "a\nb\r\nc", "\n", 3],
    ["no break at all", "one line", "\n", 1],
  ])("%s: comes out byte for byte", (_name, text, own, lines) => {
    expect(lineBreakOf(text)).toBe(own);
    editor.setText(text);
    expect([editor.getText(), view().state.lineBreak, view().state.doc.lines]).toEqual([text, own, lines]);
  });

  it.each([
    ["typed Enter in a list", "- a\r\n", (v: typeof view) => insertNewlineContinueMarkup(v()), "- a\r\n- \r\n"],
    ["a table inserted by the format bar", "x\r\n", (v: typeof view) => v().dispatch(insertTable(v().state)), "x\r\n| Column 1 | Column 2 |\r\n| --- | --- |\r\n|  |  |\r\n\r\n"],
    ["pasted text with every kind of break", "x\r\n", (v: typeof view) => v().dispatch(v().state.replaceSelection("1\n2\r\n3\r4")), "x1\r\n2\r\n3\r\n4\r\n"],
    ["the same paste into an LF note", "x\n", (v: typeof view) => v().dispatch(v().state.replaceSelection("1\n2\r\n3\r4")), "x1\n2\n3\n4\n"],
    ["the same paste into a CR note", "x\r", (v: typeof view) => v().dispatch(v().state.replaceSelection("1\n2\r\n3\r4")), "x1\r2\r3\r4\r"],
  ])("%s takes the note's own break", (_name, text, act, after) => {
    editor.setText(text);
    caretAt(view().state.doc.line(1).to);
    act(view);
    expect(editor.getText()).toBe(after);
  });

  it("keeps the caret after pasted text whose breaks were rewritten", () => {
    editor.setText("ab\n");
    caretAt(1);
    view().dispatch(view().state.replaceSelection("1\r\n2\r\n"));
    expect(editor.getText()).toBe("a1\n2\nb\n");
    expect(view().state.selection.main.head).toBe(view().state.doc.line(3).from);
  });
});

describe("reloading a note's text in place", () => {
  const marks = () => {
    const found: [number, number][] = [];
    view().state.field(diagnosticMarks).between(0, view().state.doc.length, (from, to) => void found.push([from, to]));
    return found;
  };

  it("keeps the caret on its word, the marks on their text and the edits before it undoable", () => {
    editor.setText("# T\r\n\r\nsee [x](#nope)\r\n");
    const link = editor.getText().indexOf("[x]") - 2; // two "\r\n", each one position
    editor.setProblems([{ from: link, to: link + 3, severity: "warning", message: "dead" }]);
    caretAt(view().state.doc.line(3).to);
    view().dispatch(view().state.replaceSelection("!"));
    const saved = editor.getText();

    const frontMatter = "---\r\ntags: [a]\r\n---\r\n";
    editor.reloadText(frontMatter + saved);
    expect(editor.getText()).toBe(frontMatter + saved);
    const shift = frontMatter.length - 3;
    expect(view().state.selection.main.head).toBe(view().state.doc.line(6).to);
    expect(marks()).toEqual([[link + shift, link + shift + 3]]);

    undo(view());
    expect(editor.getText()).toBe(frontMatter + saved.replace("!", ""));
  });

  it("comes out exactly and keeps the caret, clamped, when the new text has another line break", () => {
    editor.setText("one\r\ntwo\r\nthree");
    caretAt(view().state.doc.length);
    editor.reloadText("one\ntwo");
    expect([editor.getText(), view().state.lineBreak]).toEqual(["one\ntwo", "\n"]);
    expect(view().state.selection.main.head).toBe(7);
  });
});
