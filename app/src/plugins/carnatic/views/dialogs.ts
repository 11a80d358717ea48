// The frames every music tool shows itself in: a modal box on a dimmed backdrop, a movable
// floating panel, the audio-file picker, a message box, and the decoder of a picked recording.
// They take the caller's markup for their content; the caller looks its elements up inside the
// returned box (never by a document-wide id: several dialogs may be open at once).
import { renderMono16k } from "../sound/render16k";
import { ragaTable } from "../data/ragas";
import { talaTable } from "../data/talas";
import { holdModal } from "../../../ui/modal";

export interface FrameHandle {
  box: HTMLElement;
  close(): void;
}

export interface MessageAction {
  label: string;
  run(): unknown;
}

export const fieldStyle =
  "padding:6px 9px;border:1px solid var(--border);border-radius:7px;background:var(--surface);color:var(--fg);font-size:13px";
export const buttonStyle =
  "font-size:12px;padding:6px 12px;border:1px solid var(--border);border-radius:7px;background:var(--surface);color:var(--fg);cursor:pointer";
export const accentButtonStyle = `${buttonStyle};border-color:var(--accent);color:var(--accent)`;

const backdropStyle =
  "position:fixed;inset:0;z-index:70;background:rgba(10,15,20,.32);display:flex;justify-content:center;align-items:flex-start;padding-top:10vh";
const boxShadow = "0 18px 60px rgba(0,0,0,.28)";
const modalStyle = `width:min(480px,94vw);max-height:80vh;overflow:auto;background:var(--bg);border:1px solid var(--border);border-radius:12px;box-shadow:${boxShadow};padding:16px 18px;font-family:var(--sans);color:var(--fg)`;
const panelStyle = `position:fixed;top:11vh;right:20px;z-index:71;width:min(360px,92vw);max-height:82vh;overflow:auto;background:var(--bg);border:1px solid var(--border);border-radius:12px;box-shadow:${boxShadow};font-family:var(--sans);color:var(--fg)`;
const handleStyle = "cursor:move;padding:7px 12px;border-bottom:1px solid var(--border);user-select:none;font-size:11px;color:var(--muted)";
const buttonRowStyle = "display:flex;justify-content:flex-end;gap:8px;margin-top:14px";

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

/** An element showing `text` as text, styled inline. */
export function styledText(tag: string, style: string, text = ""): HTMLElement {
  const node = document.createElement(tag);
  node.style.cssText = style;
  node.textContent = text;
  return node;
}

function element(tag: string, style: string, html?: string): HTMLElement {
  const node = document.createElement(tag);
  node.style.cssText = style;
  if (html !== undefined) node.innerHTML = html;
  return node;
}

/** A modal box holding `html`; a mousedown on the dimmed area around it closes it. `onClose` runs
 *  once, however the frame is closed. */
export function openModal(html: string, onClose?: () => void): FrameHandle {
  const backdrop = element("div", backdropStyle);
  const box = element("div", modalStyle, html);
  backdrop.append(box);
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

/** A non-modal panel holding `html`, dragged by its handle line. */
export function openFloatingPanel(html: string): FrameHandle {
  const panel = element("div", panelStyle);
  const handle = element("div", handleStyle);
  handle.textContent = "\u283F  drag to move";
  const box = element("div", "padding:12px 16px", html);
  panel.append(handle, box);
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
export function pickAudioFiles(introHtml: string, multiple: boolean): Promise<File[]> {
  return new Promise((resolve) => {
    const frame = openModal(
      `${introHtml}<div style="${buttonRowStyle}"><button id="pk-cancel" style="${buttonStyle}">Cancel</button>` +
        `<button id="pk-go" style="${accentButtonStyle}">Choose ${multiple ? "files" : "file"}…</button></div>`,
    );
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

/** A message box; with an action, its button closes the box and then runs the action. */
export function showMessage(title: string, bodyHtml: string, action?: MessageAction): FrameHandle {
  const buttons = action
    ? `<button id="nt-ok" style="${buttonStyle}">Close</button><button id="nt-act" style="${accentButtonStyle}"></button>`
    : `<button id="nt-ok" style="${buttonStyle}">OK</button>`;
  const frame = openModal(
    `<div style="font-weight:bold;font-size:13px;margin-bottom:6px">${title}</div>` +
      `<div style="font-size:12px;color:var(--muted);line-height:1.55">${bodyHtml}</div>` +
      `<div style="${buttonRowStyle}">${buttons}</div>`,
  );
  inBox(frame.box, "nt-ok")!.addEventListener("click", frame.close);
  const act = inBox(frame.box, "nt-act");
  if (act && action) {
    act.textContent = action.label;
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
