// The frames every music tool shows itself in: a modal box on a dimmed backdrop, a movable
// floating panel, the audio-file picker, a message box, and the decoder of a picked recording.
// They take the caller's elements for their content, with the small builders below for the
// buttons, fields and rows every dialog shares; the caller looks its elements up inside the
// returned box (never by a document-wide id: several dialogs may be open at once).
import { renderMono16k } from "../sound/render16k";
import { ragaTable } from "../data/ragas";
import { talaTable } from "../data/talas";
import { type Attrs, type Child, elt } from "../../../ui/dom";
import { holdModal } from "../../../ui/modal";

export interface FrameHandle {
  box: HTMLElement;
  close(): void;
}

export interface MessageAction {
  label: string;
  run(): unknown;
}

const HTML_ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Text made safe to put into markup (note text, file names, error messages). */
export function escapeHtml(text: string): string {
  return String(text).replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]!);
}

/** The element of that id inside `box`. Ids repeat when several dialogs are open, and a "#id"
 *  selector may be answered from the document's first element of the id. */
export function inBox<T extends Element = HTMLElement>(box: ParentNode, id: string): T | null {
  return box.querySelector<T>(`[id="${id}"]`);
}

/** `attrs` with `classes` put before any class of its own. */
function withClass(classes: string, attrs: Attrs): Record<string, string> {
  const record = typeof attrs === "string" ? { class: attrs } : { ...attrs };
  record.class = record.class ? `${classes} ${record.class}` : classes;
  return record;
}

/** A dialog button; `attrs` adds an id, data, a title or classes of its own. */
export function dialogButton(label: string, attrs: Attrs = "", accent = false): HTMLButtonElement {
  return elt("button", withClass(accent ? "cn-button cn-accent" : "cn-button", attrs), label);
}

/** A dialog's input or select. */
export function dialogField<K extends "input" | "select">(tag: K, attrs: Attrs, ...options: Child[]): HTMLElementTagNameMap[K] {
  return elt(tag, withClass("cn-field", attrs), ...options);
}

/** Options of a select or datalist: a value alone, or [value, label]; `selected` names the chosen value. */
export function optionList(choices: readonly (string | readonly [value: string | number, label: string])[], selected?: string): HTMLOptionElement[] {
  return choices.map((choice) => {
    const [value, label] = typeof choice === "string" ? [choice, choice] : [String(choice[0]), choice[1]];
    const option = elt("option", { value }, label);
    if (value === selected) option.selected = true;
    return option;
  });
}

/** Suggestions for an input's `list`: the values alone, without labels. */
export function datalistOf(id: string, values: readonly string[]): HTMLDataListElement {
  return elt("datalist", { id }, ...values.map((value) => elt("option", { value })));
}

/** The buttons at the foot of a dialog, to the right. */
export function buttonRow(...buttons: Child[]): HTMLDivElement {
  return elt("div", "cn-buttons", ...buttons);
}

/** Running text with elements set into it: rich`Append ${code("G~")} to a swara` (the literal
 *  parts are text, never markup). */
export function rich(parts: TemplateStringsArray, ...inserts: Child[]): Child[] {
  return parts.flatMap((text, i) => (i < inserts.length ? [text, inserts[i]!] : [text])).filter((part) => part !== "");
}

/** `text` in code type. */
export const code = (text: string): HTMLElement => elt("code", "", text);

/** A tool's heading and the muted lines under it that say what it does. */
export function toolHeading(title: string, ...lead: Child[]): HTMLElement[] {
  return [elt("div", "cn-heading", title), elt("div", "cn-lead", ...lead)];
}

/** A line holding a speed slider between its muted "fast" and "slow" ends. */
export function speedLine(className: string, label: string, slider: HTMLInputElement, ...after: Child[]): HTMLDivElement {
  return elt("div", className, label, elt("span", "cn-muted", "fast"), slider, elt("span", "cn-muted", "slow"), ...after);
}

/** A dialog's heading line. */
export function dialogTitle(text: string): HTMLDivElement {
  return elt("div", "cn-title", text);
}

/** A modal box holding `content`; a mousedown on the dimmed area around it closes it. `onClose`
 *  runs once, however the frame is closed. */
export function openModal(content: readonly Child[], onClose?: () => void): FrameHandle {
  const box = elt("div", "cn-modal", ...content);
  const backdrop = elt("div", "cn-backdrop", box);
  let open = true;
  const close = () => {
    if (!open) return;
    open = false;
    backdrop.remove();
    onClose?.();
  };
  backdrop.addEventListener("mousedown", (event) => {
    if (event.target === backdrop) close();
  });
  document.body.append(backdrop);
  holdModal({ root: backdrop });
  return { box, close };
}

/** A non-modal panel holding `content`, dragged by its handle line. */
export function openFloatingPanel(content: readonly Child[]): FrameHandle {
  const handle = elt("div", "cn-float-handle", "\u283F  drag to move");
  const box = elt("div", "cn-float-body", ...content);
  const panel = elt("div", "cn-float", handle, box);
  let drag: { x: number; y: number; left: number; top: number } | null = null;
  const move = (event: MouseEvent) => {
    if (!drag) return;
    panel.style.left = `${Math.max(0, drag.left + event.clientX - drag.x)}px`;
    panel.style.top = `${Math.max(0, drag.top + event.clientY - drag.y)}px`;
  };
  const up = () => {
    drag = null;
  };
  handle.addEventListener("mousedown", (event) => {
    const rect = panel.getBoundingClientRect();
    panel.style.left = `${rect.left}px`;
    panel.style.top = `${rect.top}px`;
    panel.style.right = "auto";
    drag = { x: event.clientX, y: event.clientY, left: rect.left, top: rect.top };
    event.preventDefault();
  });
  document.addEventListener("mousemove", move);
  document.addEventListener("mouseup", up);
  document.body.append(panel);
  return {
    box,
    close() {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
      panel.remove();
    },
  };
}

/** Asks for audio files: the intro, Cancel and a button that opens the system chooser. An empty
 *  list means the user gave up. */
export function pickAudioFiles(intro: readonly Child[], multiple: boolean): Promise<File[]> {
  return new Promise((resolve) => {
    const buttons = buttonRow(
      dialogButton("Cancel", { id: "pk-cancel" }),
      dialogButton(`Choose ${multiple ? "files" : "file"}…`, { id: "pk-go" }, true),
    );
    const frame = openModal([...intro, buttons]);
    const inputs = new Set<HTMLInputElement>();
    let done = false;
    const finish = (files: File[]) => {
      if (done) return;
      done = true;
      for (const input of inputs) input.remove();
      inputs.clear();
      frame.close();
      resolve(files);
    };
    // A close by the backdrop ends the pick like Cancel.
    const backdrop = frame.box.parentElement!;
    new MutationObserver((_, observer) => {
      if (!backdrop.isConnected) {
        observer.disconnect();
        finish([]);
      }
    }).observe(document.body, { childList: true });
    inBox(frame.box, "pk-cancel")!.addEventListener("click", () => finish([]));
    inBox(frame.box, "pk-go")!.addEventListener("click", () => {
      const input = document.createElement("input");
      input.type = "file";
      input.accept = "audio/*";
      input.multiple = multiple;
      input.style.display = "none";
      const forget = () => {
        input.remove();
        inputs.delete(input);
      };
      input.addEventListener("change", () => {
        forget();
        const files = [...(input.files ?? [])];
        if (files.length > 0) finish(files);
      });
      input.addEventListener("cancel", forget);
      inputs.add(input);
      document.body.append(input);
      input.click();
    });
  });
}

/** The opening lines of a dialog: its title and a muted paragraph. */
export function dialogIntro(title: string, text: string): HTMLElement[] {
  return [dialogTitle(title), elt("div", "cn-intro", text)];
}

/** A message box showing `title` and `body` as text; with an action, its button closes the box and
 *  then runs the action. */
export function showMessage(title: string, body: string, action?: MessageAction): FrameHandle {
  const ok = dialogButton(action ? "Close" : "OK", { id: "nt-ok" });
  const act = action ? dialogButton(action.label, { id: "nt-act" }, true) : null;
  const frame = openModal([elt("div", "cn-message-title", title), elt("div", "cn-message", body), buttonRow(ok, act ?? "")]);
  ok.addEventListener("click", frame.close);
  if (act && action) {
    act.addEventListener("click", () => {
      frame.close();
      action.run();
    });
  }
  return frame;
}

function newAudioContext(): AudioContext | null {
  const Ctor = globalThis.AudioContext ?? (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  return Ctor ? new Ctor() : null;
}

/** A picked recording as 16 kHz mono samples; null when the page cannot decode it. */
export async function decodeAudioFile16k(file: Blob): Promise<Float32Array | null> {
  let ctx: AudioContext | null = null;
  try {
    ctx = newAudioContext();
    if (!ctx) return null;
    const decoded = await ctx.decodeAudioData(await file.arrayBuffer());
    return await renderMono16k(decoded);
  } catch {
    return null;
  } finally {
    await ctx?.close().catch(() => undefined);
  }
}

const byCodeUnits = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** Names of the Carnatic ragas, for input suggestions. */
export function ragaNameList(): string[] {
  return Object.values(ragaTable).map((r) => r.name).sort(byCodeUnits);
}

/** Names of the Carnatic talas, for input suggestions. */
export function talaNameList(): string[] {
  return Object.values(talaTable).map((t) => t.name).sort(byCodeUnits);
}
