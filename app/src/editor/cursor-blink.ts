// The caret's blink: on for 600 ms, off for 600 ms, restarting from "on" whenever the selection is
// set, as CodeMirror's own CSS blink does. CodeMirror restarts that CSS animation on every keystroke,
// and a restarted animation costs the browser a fresh animation set-up in the next style pass; here
// a keystroke only moves a timer, and the caret layer's style is touched at most twice a cycle.
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

export const BLINK_HALF_MS = 600;

/** CodeMirror's caret layer (modal editing draws its own, which keeps its own blink). */
const CARET_LAYER = ".cm-cursorLayer:not(.cm-vimCursorLayer)";

/** Keeps the library's per-keystroke animation restart from starting an animation at all. */
const noCssBlink = EditorView.theme({
  [`&.cm-focused > .cm-scroller > ${CARET_LAYER}`]: { animationName: "none !important" },
});

class CaretBlink {
  private layer: HTMLElement | null = null;
  private hidden = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly view: EditorView) {
    this.restart();
  }

  update(update: ViewUpdate): void {
    if (update.focusChanged || update.transactions.some((tr) => tr.selection)) this.restart();
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.show(true);
  }

  private restart(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.show(true);
    if (this.view.hasFocus) this.timer = setTimeout(this.tick, BLINK_HALF_MS);
  }

  private readonly tick = (): void => {
    this.timer = null;
    if (!this.view.hasFocus) return this.show(true);
    this.show(this.hidden);
    this.timer = setTimeout(this.tick, BLINK_HALF_MS);
  };

  private show(on: boolean): void {
    if (this.hidden === !on) return;
    if (!this.layer?.isConnected) this.layer = this.view.scrollDOM.querySelector<HTMLElement>(`:scope > ${CARET_LAYER}`);
    if (!this.layer) return;
    this.hidden = !on;
    this.layer.style.opacity = on ? "" : "0";
  }
}

export const caretBlink = [noCssBlink, ViewPlugin.fromClass(CaretBlink)];
