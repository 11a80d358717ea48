// The caret's blink: on for half the desktop's blink cycle, off for the other half, restarting from
// "on" whenever the selection is set, as CodeMirror's own CSS blink does. As the desktop's text
// fields do, the blink rests, with the caret shown, once it has blinked for the desktop's timeout
// since the last selection change, so an untouched window stops repainting. CodeMirror restarts its
// CSS animation on every keystroke, and a restarted animation costs the browser a fresh animation
// set-up in the next style pass; here a keystroke only moves a timer, and the caret layer's style is
// touched at most twice a cycle.
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

/** The desktop's blink: the whole on-and-off cycle (0: the caret does not blink) and how long it
 *  blinks after the last change before it rests. */
export interface CaretTiming {
  cycleMs: number;
  timeoutMs: number;
}

/** The desktop's defaults, for a window that was told nothing. */
export const DEFAULT_CARET_TIMING: CaretTiming = { cycleMs: 1200, timeoutMs: 10_000 };

/** What the window read from the desktop's settings, else the defaults. */
export function caretTiming(win: Window | undefined = globalThis.window): CaretTiming {
  const told = (win as (Window & { __quorinCaret?: Partial<CaretTiming> }) | undefined)?.__quorinCaret;
  const cycleMs = Number(told?.cycleMs);
  const timeoutMs = Number(told?.timeoutMs);
  return {
    cycleMs: Number.isFinite(cycleMs) && cycleMs >= 0 ? cycleMs : DEFAULT_CARET_TIMING.cycleMs,
    timeoutMs: Number.isFinite(timeoutMs) && timeoutMs >= 0 ? timeoutMs : DEFAULT_CARET_TIMING.timeoutMs,
  };
}

type FocusChannel = { postMessage(editorFocused: boolean): void };

/** Tells the window whether the focus is in an editor that draws its own caret, so that it holds
 *  the engine's transparent caret still meanwhile (a page outside the window has no one to tell). */
export function tellEditorFocus(editorFocused: boolean, win: Window | undefined = globalThis.window): void {
  const host = win as (Window & { webkit?: { messageHandlers?: { quorinEditorFocus?: FocusChannel } } }) | undefined;
  host?.webkit?.messageHandlers?.quorinEditorFocus?.postMessage(editorFocused);
}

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
  private focused = false;
  private blinkedMs = 0;
  private readonly halfMs: number;
  private readonly timeoutMs: number;

  constructor(private readonly view: EditorView, timing: CaretTiming) {
    this.halfMs = timing.cycleMs / 2;
    this.timeoutMs = timing.timeoutMs;
    this.restart();
  }

  update(update: ViewUpdate): void {
    if (update.focusChanged || update.transactions.some((tr) => tr.selection)) this.restart();
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.show(true);
    this.noteFocus(false);
  }

  /** The window forgets the editor's focus at each key and click, so the focus is told again with
   *  every selection; its loss only once. */
  private noteFocus(focused: boolean): void {
    if (!focused && !this.focused) return;
    this.focused = focused;
    tellEditorFocus(focused);
  }

  private restart(): void {
    this.noteFocus(this.view.hasFocus);
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.blinkedMs = 0;
    this.show(true);
    if (this.view.hasFocus && this.halfMs > 0) this.timer = setTimeout(this.tick, this.halfMs);
  }

  private readonly tick = (): void => {
    this.timer = null;
    this.blinkedMs += this.halfMs;
    // Rests only once the caret is back on, so it never rests hidden.
    const resting = this.hidden && this.blinkedMs >= this.timeoutMs;
    if (!this.view.hasFocus || resting) return this.show(true);
    this.show(this.hidden);
    this.timer = setTimeout(this.tick, this.halfMs);
  };

  private show(on: boolean): void {
    if (this.hidden === !on) return;
    if (!this.layer?.isConnected) this.layer = this.view.scrollDOM.querySelector<HTMLElement>(`:scope > ${CARET_LAYER}`);
    if (!this.layer) return;
    this.hidden = !on;
    this.layer.style.opacity = on ? "" : "0";
  }
}

/** The caret's blink by the given timing (by default what the window was told). */
export function caretBlink(timing: CaretTiming = caretTiming()) {
  return [noCssBlink, ViewPlugin.define((view) => new CaretBlink(view, timing))];
}
