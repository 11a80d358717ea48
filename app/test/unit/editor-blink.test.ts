// @vitest-environment jsdom
// The caret's timed blink: its cycle, its restart on a selection and its stillness without focus.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { EditorView, drawSelection } from "@codemirror/view";
import { BLINK_HALF_MS, caretBlink } from "../../src/editor/cursor-blink";

let view: EditorView;

function open(focused: boolean): HTMLElement {
  // jsdom gives no focus to editable content; the plugin only asks the view.
  vi.spyOn(EditorView.prototype, "hasFocus", "get").mockReturnValue(focused);
  view = new EditorView({
    parent: document.body,
    state: EditorState.create({ doc: "some text", extensions: [drawSelection(), caretBlink] }),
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

  it("leaves the caret alone while the editor has no focus", () => {
    const layer = open(false);
    view.dispatch({ selection: { anchor: 3 } });
    vi.advanceTimersByTime(5 * BLINK_HALF_MS);
    expect(shown(layer)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});
