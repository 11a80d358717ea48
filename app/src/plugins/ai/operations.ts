// Summarize, rewrite and continue: one streamed call each, whose reply is written into the main
// editor piece by piece while it arrives. The user may keep typing meanwhile, so the positions an
// operation holds follow every change of the editor, and an operation whose note was replaced (another
// note opened, a reload) stops writing.
import type { ChangeDesc, EditorState } from "@codemirror/state";
import { EditorView, type ViewUpdate } from "@codemirror/view";
import type { PluginApi } from "../host/types";
import { aiState } from "./providers";
import { ensureProviderKey } from "./keystore";
import { errorText } from "../../platform/error-text";
import { lastUnits, streamChat } from "./stream";

export type NoteOperation = "summarize" | "rewrite" | "continue";

/** How much of the note's end "continue" sends. */
export const CONTINUE_LIMIT = 6000;

export const OPERATION_PROMPTS: Record<NoteOperation, { system: string; prompt: string }> = {
  summarize: {
    system: "You summarize clinical/technical prose. Reply with only the summary, no preamble.",
    prompt: "Summarize:",
  },
  rewrite: {
    system: "You rewrite text to be clearer and more concise. Reply with only the rewritten text.",
    prompt: "Rewrite:",
  },
  continue: {
    system: "You continue the user's writing naturally. Reply with only the continuation.",
    prompt: "Continue this note:",
  },
};

const SUMMARY_LEAD = "\n\n> **Summary:** ";

/**
 * Positions in the main editor's note that follow its changes: `from` and `to` hug the selected text
 * (text typed at its edges stays outside), `head` and `write` move past text inserted right at them.
 * Once the editor was given another state, the positions mean nothing any more.
 */
class NotePositions {
  from: number;
  to: number;
  head: number;
  write = -1;
  #state: EditorState | null;

  constructor(readonly view: EditorView) {
    const state = view.state;
    const { from, to, head } = state.selection.main;
    this.from = from;
    this.to = to;
    this.head = head;
    this.#state = state;
  }

  follow(update: ViewUpdate): void {
    if (update.view !== this.view) return;
    if (this.#state !== update.startState) {
      this.#state = null;
      return;
    }
    if (update.docChanged) this.#map(update.changes);
    this.#state = update.state;
  }

  /** True while the view still holds the note these positions were taken in. */
  intact(): boolean {
    return this.#state !== null && this.#state === this.view.state;
  }

  #map(changes: ChangeDesc): void {
    this.from = changes.mapPos(this.from, 1);
    this.to = Math.max(this.from, changes.mapPos(this.to, -1));
    this.head = changes.mapPos(this.head, 1);
    if (this.write >= 0) this.write = changes.mapPos(this.write, 1);
  }
}

const running = new Set<NotePositions>();

/** The main editor's extension that keeps every running operation's positions in step. */
export const followNoteChanges = EditorView.updateListener.of((update) => {
  for (const positions of running) positions.follow(update);
});

/** The user prompt of an operation, from the selected text or the end of the whole note. */
export function operationPrompt(operation: NoteOperation, selected: string, note: string): string {
  const text = operation === "continue" ? lastUnits(note, CONTINUE_LIMIT) : selected;
  return `${OPERATION_PROMPTS[operation].prompt}\n\n${text}`;
}

/** Runs one operation on the main editor; progress and outcome go to the status line. */
export async function runNoteOperation(api: PluginApi, operation: NoteOperation): Promise<void> {
  const view = api.editor;
  const positions = new NotePositions(view);
  const selected = view.state.sliceDoc(positions.from, positions.to);
  const note = view.state.doc.toString();
  if (operation !== "continue" && selected.trim() === "") {
    api.setStatus("Select some text first.");
    return;
  }
  running.add(positions);
  try {
    if (!(await ensureProviderKey(api, aiState.provider))) return;
    const writer = new NoteWriter(api, view, operation, positions, selected);
    api.setStatus(`AI ${operation}…`);
    view.focus();
    const messages = [{ role: "user", content: operationPrompt(operation, selected, note) }];
    try {
      await streamChat(api, messages, OPERATION_PROMPTS[operation].system, (piece) => writer.write(piece));
      writer.finish();
    } catch (error) {
      writer.fail(errorText(error));
    }
  } finally {
    running.delete(positions);
  }
}

/** How many keys and pointer buttons the user pressed anywhere in the page so far. */
let inputs = 0;
let countingInputs = false;

function countInputs(): void {
  if (countingInputs) return;
  countingInputs = true;
  const count = () => void inputs++;
  for (const type of ["keydown", "pointerdown"]) window.addEventListener(type, count, { capture: true, passive: true });
}

/** Whether the browser holds a key or click not yet handled (where it can tell). */
const inputPending = (): boolean =>
  (navigator as { scheduling?: { isInputPending?: () => boolean } }).scheduling?.isInputPending?.() ?? false;

/** Frames in a row the reply may wait for the user's input: it still shows at least this often. */
const MAX_FRAMES_YIELDED = 3;

/**
 * Writes one operation's pieces; after a stop it writes and reports nothing more. Pieces that arrive
 * within one frame go into the note as one change just before that frame is drawn, so every frame
 * shows the text and caret that writing them one by one would, without an editor update per piece.
 * A frame that shows the user's own keystroke, or comes while one waits to be handled, is left to
 * it: the reply's pieces wait for the next frame (a few frames at most while the user keeps typing),
 * so a key never waits for the reply's change to be drawn along with it.
 */
class NoteWriter {
  #started = false;
  #stopped = false;
  #queued: string[] = [];
  #frame = 0;
  #framesYielded = 0;
  /** The input count when the frame was asked for: more by the frame means the user's input is in it. */
  #inputsBefore = 0;

  constructor(
    readonly api: PluginApi,
    readonly view: EditorView,
    readonly operation: NoteOperation,
    readonly positions: NotePositions,
    readonly selected: string,
  ) {
    countInputs();
  }

  write(piece: string): void {
    this.#queued.push(piece);
    if (!this.#frame) this.#nextFrame();
  }

  #nextFrame(): void {
    this.#inputsBefore = inputs;
    this.#frame = requestAnimationFrame(() => this.#onFrame());
  }

  #onFrame(): void {
    this.#frame = 0;
    const userFrame = inputs !== this.#inputsBefore || inputPending();
    if (userFrame && this.#framesYielded < MAX_FRAMES_YIELDED) {
      this.#framesYielded++;
      this.#nextFrame();
      return;
    }
    this.#framesYielded = 0;
    this.#flush();
  }

  finish(): void {
    this.#flush();
    if (!this.#stillWriting()) return;
    if (this.operation === "summarize" && this.#started) this.#insert("\n", false);
    this.api.setStatus(this.#started ? `AI ${this.operation} done` : "AI returned nothing");
  }

  fail(error: string): void {
    this.#flush();
    if (this.#stillWriting()) this.api.setStatus(`AI error: ${error}`);
  }

  #flush(): void {
    cancelAnimationFrame(this.#frame);
    this.#frame = 0;
    if (this.#queued.length === 0) return;
    const text = this.#queued.join("");
    this.#queued = [];
    if (!this.#stillWriting()) return;
    if (!this.#started) {
      this.#started = true;
      if (!this.#prepare()) return;
    }
    this.#insert(text, true);
  }

  #stillWriting(): boolean {
    if (this.#stopped) return false;
    if (this.positions.intact()) return true;
    this.#stop("the note in the editor changed");
    return false;
  }

  #stop(why: string): void {
    this.#stopped = true;
    this.api.setStatus(`AI ${this.operation} stopped: ${why}`);
  }

  /** Makes room for the reply at the first piece; false when the operation had to stop instead. */
  #prepare(): boolean {
    const p = this.positions;
    const doc = this.view.state.doc;
    if (this.operation === "rewrite") {
      if (doc.sliceString(p.from, p.to) !== this.selected) {
        this.#stop("the selection changed");
        return false;
      }
      p.write = p.from;
      this.view.dispatch({ changes: { from: p.from, to: p.to } });
    } else if (this.operation === "continue") {
      p.write = p.head;
      if (p.head > 0 && doc.sliceString(p.head - 1, p.head) !== "\n") this.#insert("\n", false);
    } else {
      p.write = p.head;
      this.#insert(SUMMARY_LEAD, false);
    }
    return true;
  }

  /** Inserts at the write position, which moves past the text as the change is followed. */
  #insert(text: string, caretAfter: boolean): void {
    const at = this.positions.write;
    this.view.dispatch({
      changes: { from: at, insert: text },
      ...(caretAfter ? { selection: { anchor: at + text.length }, scrollIntoView: true } : {}),
    });
  }
}
