// The generic modal: a title and a body of nodes, closed by its cross, a press on the backdrop
// and the Escape chain. And what every dialog over the page shares, whoever builds it: Tab keeps
// to the newest open dialog, so no key reaches the page behind it, and Escape closes it where the
// dialog says how.
import { el } from "./page";

/** A dialog over the page. */
export interface ModalFrame {
  /** The element covering the page; the dialog is open while it is in the page and not hidden. */
  root: HTMLElement;
  /** How Escape closes the dialog; without it the dialog answers Escape itself, or not at all. */
  close?: () => void;
  /** The control that takes the focus as the dialog opens. */
  focus?: HTMLElement;
}

/** The dialogs opened, oldest first; closed ones are dropped as they are met. */
const frames: ModalFrame[] = [];
const guarded = new WeakSet<HTMLElement>();
let documentGuarded = false;

const isShown = (root: HTMLElement) => root.isConnected && !root.classList.contains("hidden");

/** The newest dialog still open, or null. */
function topFrame(): ModalFrame | null {
  for (let i = frames.length - 1; i >= 0; i--) {
    const frame = frames[i]!;
    if (isShown(frame.root)) return frame;
    if (!frame.root.isConnected) frames.splice(i, 1);
  }
  return null;
}

/** The controls Tab stops at inside `root`, in the page's order. */
function tabStops(root: HTMLElement): HTMLElement[] {
  const candidates = root.querySelectorAll<HTMLElement>("a[href], button, input, select, textarea, [tabindex]");
  return [...candidates].filter(
    (node) =>
      node.tabIndex >= 0 &&
      !(node as HTMLButtonElement).disabled &&
      !(node instanceof HTMLInputElement && node.type === "hidden") &&
      node.getClientRects().length > 0,
  );
}

function enter(root: HTMLElement, backwards: boolean): void {
  const stops = tabStops(root);
  const target = backwards ? stops.at(-1) : stops[0];
  if (target) target.focus();
  else {
    // A dialog without controls holds the focus itself.
    if (!root.hasAttribute("tabindex")) root.tabIndex = -1;
    root.focus();
  }
}

/** Tab at either end of the newest dialog goes round to its other end. A key that a control of
 *  the dialog used already (a grid moving between its cells) is left alone. */
function keepTabInside(event: KeyboardEvent): void {
  const frame = topFrame();
  if (event.key !== "Tab" || event.defaultPrevented || frame?.root !== event.currentTarget) return;
  const stops = tabStops(frame.root);
  const at = stops.indexOf(event.target as HTMLElement);
  const leaving = at < 0 || (event.shiftKey ? at === 0 : at === stops.length - 1);
  if (!leaving) return;
  event.preventDefault();
  enter(frame.root, event.shiftKey);
}

/** Tab pressed with the focus outside the newest dialog (behind it) moves the focus into it. */
function bringTabInside(event: KeyboardEvent): void {
  if (event.key !== "Tab") return;
  const frame = topFrame();
  if (!frame || frame.root.contains(event.target as Node)) return;
  event.preventDefault();
  enter(frame.root, event.shiftKey);
}

/** Makes `frame` the newest open dialog: Tab keeps to it, and it takes the focus when it names a control. */
export function holdModal(frame: ModalFrame): void {
  const at = frames.findIndex((f) => f.root === frame.root);
  if (at >= 0) frames.splice(at, 1);
  frames.push(frame);
  if (!guarded.has(frame.root)) {
    guarded.add(frame.root);
    frame.root.addEventListener("keydown", keepTabInside);
  }
  const doc = frame.root.ownerDocument;
  if (!documentGuarded) {
    documentGuarded = true;
    doc.addEventListener("keydown", bringTabInside, true);
  }
  const first = frame.focus;
  if (!first) return;
  // Focus moves in at once, so a key pressed right away reaches the dialog and not the page behind
  // it; and once more on the next frame, in case the palette or menu that opened the dialog gave
  // the focus back to the editor on closing.
  first.focus();
  doc.defaultView?.requestAnimationFrame(() => {
    if (isShown(frame.root) && !frame.root.contains(doc.activeElement)) first.focus();
  });
}

/** The newest open dialog when Escape closes it; the page's Escape chain asks. */
export function closableModal(): ModalFrame | null {
  const frame = topFrame();
  return frame?.close ? frame : null;
}

export function openModal(title: string, body: readonly Node[]): void {
  el("modalTitle").textContent = title;
  el("modalBody").replaceChildren(...body);
  el("modal").classList.remove("hidden");
  holdModal({ root: el("modal"), close: closeModal });
}

export function closeModal(): void {
  el("modal").classList.add("hidden");
  el("modalBody").replaceChildren();
}

export function modalShown(): boolean {
  return !el("modal").classList.contains("hidden");
}

export function wireModal(): void {
  el("modalClose").addEventListener("click", closeModal);
  const modal = el("modal");
  modal.addEventListener("mousedown", (event) => {
    if (event.target === modal) closeModal();
  });
}
