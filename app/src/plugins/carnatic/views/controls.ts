// The controls of a rendered block's button bar, in their fixed order. The tools that own an
// operation put their control into its slot; the bar shows the filled slots in this order.
import type { Score, ScoreMeta, SolluCell } from "../notation/score";

export const blockControlSlots = [
  "play",
  "midi",
  "lilypond",
  "musicxml",
  "wav",
  "print",
  "typeset",
  "transform",
  "sahitya",
  "practice",
] as const;

export type BlockControlSlot = (typeof blockControlSlots)[number];

/**
 * What a block's controls act on, read when they are used: the score last drawn into the block and
 * the block on the page. An editor grid redrawn as its text changes keeps its bar and points it here.
 */
export interface BlockTarget {
  score: Score;
  block: HTMLElement;
}

/** Makes a slot's elements (a button, or the play button with the speed control) for one block. */
export type BlockControl = (target: BlockTarget) => HTMLElement | HTMLElement[] | null;

const controls = new Map<BlockControlSlot, BlockControl>();

export function setBlockControl(slot: BlockControlSlot, make: BlockControl): void {
  controls.set(slot, make);
}

/** A `cn-btn` button running `action` on click, not awaited. */
export function blockButton(text: string, action: () => unknown, title?: string): HTMLButtonElement {
  const button = document.createElement("button");
  button.className = "cn-btn";
  button.type = "button";
  button.textContent = text;
  if (title) button.title = title;
  button.addEventListener("click", () => void action());
  return button;
}

const barTargets = new WeakMap<Element, BlockTarget>();

/** The button bar of one block (`cn-btns`), its controls slot by slot; a failing maker leaves its slot out. */
export function blockBar(score: Score, block: HTMLElement): HTMLDivElement {
  const target: BlockTarget = { score, block };
  const bar = document.createElement("div");
  bar.className = "cn-btns";
  bar.append(...blockControls(target));
  barTargets.set(bar, target);
  return bar;
}

/** Points the controls of a bar made by `blockBar` at another score and block. */
export function pointBar(bar: Element, score: Score, block: HTMLElement): void {
  const target = barTargets.get(bar);
  if (!target) return;
  target.score = score;
  target.block = block;
}

function blockControls(target: BlockTarget): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const slot of blockControlSlots) {
    const make = controls.get(slot);
    if (!make) continue;
    try {
      const made = make(target);
      if (made) out.push(...(Array.isArray(made) ? made : [made]));
    } catch {
      // The other controls still show.
    }
  }
  return out;
}

setBlockControl("print", () => blockButton("⎙ Print/PDF", () => window.print()));

/** What a konnakkol row's play button runs: set by the sound tools; nothing before they load. */
export const konnakkolPlayer: { play: ((sollus: SolluCell[], meta: ScoreMeta, gati: number) => unknown) | null } = {
  play: null,
};
