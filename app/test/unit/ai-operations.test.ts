// @vitest-environment jsdom
// Summarize, rewrite and continue on a real editor, with the reply's pieces handed over by the test.
import { beforeEach, describe, expect, it } from "vitest";
import { EditorState, StateEffect } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { aiState } from "../../src/plugins/ai/providers";
import { runNoteOperation, followNoteChanges, type NoteOperation } from "../../src/plugins/ai/operations";
import { forgetKeys } from "../../src/plugins/ai/keystore";
import { fakeHost, nextFrame, settle, type FakeHost } from "./ai-fixtures";

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

beforeEach(() => {
  aiState.provider = "ollama";
  aiState.model = "";
  forgetKeys();
});

/** Starts an operation and waits until its request is out. */
async function start(host: FakeHost, operation: NoteOperation) {
  const done = runNoteOperation(host.api, operation);
  await settle();
  const call = host.streams.at(-1)!;
  return { call, done };
}

const text = (host: FakeHost) => host.view!.state.doc.toString();
const sentPrompt = (host: FakeHost) => (host.streams[0]!.args.messages as { content: string }[])[0]!.content;

describe("writing the reply", () => {
  it.each([
    ["continue after text without a line feed adds one", "abc", 3, "abc\nX Y"],
    ["continue at the very start adds none", "abc", 0, "X Yabc"],
    ["continue right after a line feed adds none", "abc\n", 4, "abc\nX Y"],
  ])("%s", async (_name, doc, caret, expected) => {
    const host = fakeHost({ doc, selection: { anchor: caret } });
    const { call, done } = await start(host, "continue");
    call.piece("X ");
    call.piece("Y");
    call.resolve();
    await done;
    expect(text(host)).toBe(expected);
    expect(host.view!.state.selection.main.head).toBe(expected.indexOf("Y") + 1);
    expect(host.statuses).toEqual(["AI continue…", "AI continue done"]);
  });

  it("summarizes at the selection's head, before the text when it was selected backwards, and ends with one line feed", async () => {
    for (const [anchor, head, expected] of [
      [0, 5, "hello\n\n> **Summary:** S\n world"],
      [5, 0, "\n\n> **Summary:** S\nhello world"],
    ] as const) {
      const host = fakeHost({ doc: "hello world", selection: { anchor, head } });
      const { call, done } = await start(host, "summarize");
      expect(call.args.system).toBe("You summarize clinical/technical prose. Reply with only the summary, no preamble.");
      expect(call.args.messages).toEqual([{ role: "user", content: "Summarize:\n\nhello" }]);
      call.piece("S");
      call.resolve();
      await done;
      expect(text(host)).toBe(expected);
    }
  });

  it("rewrite deletes the selection only when the first piece arrives; a reply without pieces changes nothing", async () => {
    const host = fakeHost({ doc: "keep old text end", selection: { anchor: 5, head: 13 } });
    const { call, done } = await start(host, "rewrite");
    expect(text(host)).toBe("keep old text end");
    call.piece("new");
    await nextFrame();
    expect(text(host)).toBe("keep new end");
    call.piece(" words");
    call.resolve();
    await done;
    expect(text(host)).toBe("keep new words end");

    const empty = fakeHost({ doc: "keep old text", selection: { anchor: 5, head: 13 } });
    const second = await start(empty, "rewrite");
    second.call.resolve();
    await second.done;
    expect(text(empty)).toBe("keep old text");
    expect(empty.statuses.at(-1)).toBe("AI returned nothing");
  });

  it("continue with a selection writes at its head and keeps the selected text; it sends the end of the whole note", async () => {
    const note = "x".repeat(7000) + "TAIL";
    const host = fakeHost({ doc: note, selection: { anchor: 0, head: 3 } });
    const { call, done } = await start(host, "continue");
    expect(sentPrompt(host)).toBe(`Continue this note:\n\n${note.slice(-6000)}`);
    call.piece("C");
    call.resolve();
    await done;
    expect(text(host).slice(0, 6)).toBe("xxx\nCx");
  });

  it("leaves what was written and reports the error when the call fails", async () => {
    const host = fakeHost({ doc: "a", selection: { anchor: 1 } });
    const { call, done } = await start(host, "continue");
    call.piece("b");
    call.reject("ollama request failed: error sending request");
    await done;
    expect(text(host)).toBe("a\nb");
    expect(host.statuses.at(-1)).toBe("AI error: ollama request failed: error sending request");
  });

  it("asks for a selection before summarize and rewrite, and sends nothing without one", async () => {
    for (const operation of ["summarize", "rewrite"] as const) {
      const host = fakeHost({ doc: "  \n text", selection: { anchor: 0, head: 3 } });
      await runNoteOperation(host.api, operation);
      expect(host.statuses).toEqual(["Select some text first."]);
      expect(host.streams).toEqual([]);
    }
  });
});

describe("while the user edits", () => {
  it("writes the pieces of one frame as one change before it is drawn, with the caret after them", async () => {
    const host = fakeHost({ doc: "x\n", selection: { anchor: 2 } });
    let changes = 0;
    const { call, done } = await start(host, "continue");
    const count = EditorView.updateListener.of((u) => void (u.docChanged && changes++));
    host.view!.dispatch({ effects: StateEffect.appendConfig.of(count) });
    call.piece("one ");
    call.piece("two");
    expect(text(host)).toBe("x\n");
    await nextFrame();
    expect(text(host)).toBe("x\none two");
    expect(host.view!.state.selection.main.head).toBe(9);
    expect(changes).toBe(1);
    call.resolve();
    await done;
  });

  it("leaves a frame that shows a keystroke to it, and writes the waiting pieces within a few frames while keys keep coming", async () => {
    const host = fakeHost({ doc: "x\n", selection: { anchor: 2 } });
    const { call, done } = await start(host, "continue");
    const press = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    call.piece("one");
    press();
    await nextFrame();
    expect(text(host)).toBe("x\n");
    await nextFrame();
    expect(text(host)).toBe("x\none");

    call.piece(" two");
    const written: string[] = [];
    for (let frame = 0; frame < 5 && !text(host).endsWith("two"); frame++) {
      press();
      await nextFrame();
      written.push(text(host));
    }
    expect(written).toEqual(["x\none", "x\none", "x\none", "x\none two"]);
    call.resolve();
    await done;
    expect(text(host)).toBe("x\none two");
  });

  it("keeps writing after the reply when the user types before it between pieces", async () => {
    const host = fakeHost({ doc: "one\ntwo", selection: { anchor: 7 } });
    const { call, done } = await start(host, "continue");
    call.piece("A");
    await nextFrame();
    host.view!.dispatch({ changes: { from: 0, insert: ">> " } });
    call.piece("B");
    await nextFrame();
    host.view!.dispatch({ changes: { from: 0, to: 7 } });
    call.piece("C");
    call.resolve();
    await done;
    expect(text(host)).toBe("two\nABC");
    expect(host.statuses.at(-1)).toBe("AI continue done");
  });

  it("ends a summary with its line feed where the write position moved when the note was shortened", async () => {
    const host = fakeHost({ doc: "abc def", selection: { anchor: 0, head: 3 } });
    const { call, done } = await start(host, "summarize");
    call.piece("S");
    await nextFrame();
    host.view!.dispatch({ changes: { from: host.view!.state.doc.length - 4, to: host.view!.state.doc.length } });
    call.resolve();
    await done;
    expect(text(host)).toBe("abc\n\n> **Summary:** S\n");
  });

  it("stops when the editor gets another note, writing and reporting nothing more", async () => {
    const host = fakeHost({ doc: "first note", selection: { anchor: 10 } });
    const { call, done } = await start(host, "continue");
    call.piece("A");
    await nextFrame();
    host.view!.setState(EditorState.create({ doc: "second note", extensions: [followNoteChanges] }));
    call.piece("B");
    call.piece("C");
    call.resolve();
    await done;
    expect(text(host)).toBe("second note");
    expect(host.statuses).toEqual(["AI continue…", "AI continue stopped: the note in the editor changed"]);
  });

  it("reports the stop at the end when no piece came after the note changed", async () => {
    const host = fakeHost({ doc: "first", selection: { anchor: 0, head: 5 } });
    const { call, done } = await start(host, "summarize");
    host.view!.setState(EditorState.create({ doc: "other", extensions: [followNoteChanges] }));
    call.reject("late failure");
    await done;
    expect(host.statuses.at(-1)).toBe("AI summarize stopped: the note in the editor changed");
  });

  it("rewrite stops when the selected text was edited before the first piece", async () => {
    const host = fakeHost({ doc: "keep old text", selection: { anchor: 5, head: 13 } });
    const { call, done } = await start(host, "rewrite");
    host.view!.dispatch({ changes: { from: 6, insert: "X" } });
    call.piece("new");
    call.resolve();
    await done;
    expect(text(host)).toBe("keep oXld text");
    expect(host.statuses).toEqual(["AI rewrite…", "AI rewrite stopped: the selection changed"]);
  });

  it("rewrites the selection where it moved to, with text typed at its edges left in place", async () => {
    const host = fakeHost({ doc: "a old b", selection: { anchor: 2, head: 5 } });
    const { call, done } = await start(host, "rewrite");
    host.view!.dispatch({ changes: [{ from: 2, insert: "[" }, { from: 5, insert: "]" }, { from: 0, insert: "zz " }] });
    call.piece("new");
    call.resolve();
    await done;
    expect(text(host)).toBe("zz a [new] b");
  });
});

describe("cuts", () => {
  it("never sends half of a surrogate pair from the note's end", async () => {
    const emoji = "😀";
    // The last 6,000 units would begin with the pair's second half.
    const note = "a" + emoji + "b".repeat(5999);
    const host = fakeHost({ doc: note, selection: { anchor: 0 } });
    await start(host, "continue");
    expect(sentPrompt(host)).toBe(`Continue this note:\n\n${"b".repeat(5999)}`);
    expect(host.streams[0]!.wire).not.toMatch(/\\ud[89a-f]/i);
  });
});
