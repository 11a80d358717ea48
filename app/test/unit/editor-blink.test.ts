// @vitest-environment jsdom
// The caret's timed blink: its cycle, its restart on a selection, its rest after the desktop's
// timeout and its stillness without focus.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView, drawSelection } from "@codemirror/view";
import { caretBlink, caretTiming, tellEditorFocus, type CaretTiming } from "../../src/editor/cursor-blink";

const BLINK_HALF_MS = 600;
const TIMING: CaretTiming = { cycleMs: 2 * BLINK_HALF_MS, timeoutMs: 10 * BLINK_HALF_MS };

let view: EditorView;

function open(focused: boolean, timing = TIMING): HTMLElement {
  // jsdom gives no focus to editable content; the plugin only asks the view.
  vi.spyOn(EditorView.prototype, "hasFocus", "get").mockReturnValue(focused);
  view = new EditorView({
    parent: document.body,
    state: EditorState.create({ doc: "some text", extensions: [drawSelection(), caretBlink(timing)] }),
  });
  return view.scrollDOM.querySelector<HTMLElement>(".cm-cursorLayer")!;
}

const shown = (layer: HTMLElement) => layer.style.opacity !== "0";

beforeEach(() => {
  vi.useFakeTimers();
  // jsdom has no layout; the caret is placed through ranges.
  Range.prototype.getClientRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterEach(() => {
  view.destroy();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("caret blink", () => {
  it("shows for half a cycle, hides for the other half, and starts over from shown when the selection is set", () => {
    const layer = open(true);
    const seen: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      seen.push(shown(layer));
      vi.advanceTimersByTime(BLINK_HALF_MS);
    }
    expect(seen).toEqual([true, false, true, false]);
    expect(shown(layer)).toBe(true);
    vi.advanceTimersByTime(BLINK_HALF_MS);
    expect(shown(layer)).toBe(false);

    view.dispatch({ selection: { anchor: 2 } });
    expect(shown(layer)).toBe(true);
    vi.advanceTimersByTime(BLINK_HALF_MS - 1);
    expect(shown(layer)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(shown(layer)).toBe(false);
  });

  it("rests shown once it has blinked for the timeout, and blinks again from the next selection", () => {
    const layer = open(true);
    vi.advanceTimersByTime(TIMING.timeoutMs - BLINK_HALF_MS);
    expect(shown(layer)).toBe(false);
    vi.advanceTimersByTime(BLINK_HALF_MS);
    expect(shown(layer)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);

    view.dispatch({ selection: { anchor: 1 } });
    vi.advanceTimersByTime(BLINK_HALF_MS);
    expect(shown(layer)).toBe(false);
  });

  it("never rests hidden when the timeout falls in the off half", () => {
    const layer = open(true, { cycleMs: 2 * BLINK_HALF_MS, timeoutMs: BLINK_HALF_MS });
    vi.advanceTimersByTime(BLINK_HALF_MS);
    expect(shown(layer)).toBe(false);
    vi.advanceTimersByTime(BLINK_HALF_MS);
    expect(shown(layer)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("keeps the caret shown when the desktop does not blink", () => {
    const layer = open(true, { cycleMs: 0, timeoutMs: 10_000 });
    view.dispatch({ selection: { anchor: 3 } });
    for (let i = 0; i < 5; i++) {
      vi.advanceTimersByTime(BLINK_HALF_MS);
      expect(shown(layer)).toBe(true);
    }
  });

  it("leaves the caret alone while the editor has no focus", () => {
    const layer = open(false);
    view.dispatch({ selection: { anchor: 3 } });
    vi.advanceTimersByTime(5 * BLINK_HALF_MS);
    expect(shown(layer)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("editor focus told to the window", () => {
  const told: boolean[] = [];
  const host = window as unknown as { webkit?: unknown };
  beforeEach(() => {
    told.length = 0;
    host.webkit = { messageHandlers: { quorinEditorFocus: { postMessage: (focused: boolean) => told.push(focused) } } };
  });
  afterEach(() => {
    delete host.webkit;
  });

  function focus(focused: boolean): void {
    vi.spyOn(EditorView.prototype, "hasFocus", "get").mockReturnValue(focused);
    view.dispatch({});
  }

  it("tells the focus again at each selection, its loss once, and the loss when the editor closes", () => {
    open(true);
    view.dispatch({ selection: { anchor: 2 } });
    view.dispatch({ changes: { from: 0, insert: "x" } });
    expect(told).toEqual([true, true]);
    focus(false);
    view.dispatch({ selection: { anchor: 1 } });
    expect(told).toEqual([true, true, false]);
    focus(true);
    view.destroy();
    expect(told).toEqual([true, true, false, true, false]);
  });

  it("tells nothing of an editor that never had the focus", () => {
    open(false);
    view.destroy();
    expect(told).toEqual([]);
  });

  it("has no one to tell outside the window", () => {
    delete host.webkit;
    expect(() => tellEditorFocus(true)).not.toThrow();
  });
});

describe("caret timing", () => {
  it.each([
    ["nothing told", undefined, { cycleMs: 1200, timeoutMs: 10_000 }],
    ["the desktop's values", { cycleMs: 1000, timeoutMs: 4000 }, { cycleMs: 1000, timeoutMs: 4000 }],
    ["no blink", { cycleMs: 0, timeoutMs: 10_000 }, { cycleMs: 0, timeoutMs: 10_000 }],
    ["nonsense", { cycleMs: "x", timeoutMs: -5 }, { cycleMs: 1200, timeoutMs: 10_000 }],
  ])("%s", (_name, told, expected) => {
    expect(caretTiming({ __quorinCaret: told } as unknown as Window)).toEqual(expected);
  });
});
