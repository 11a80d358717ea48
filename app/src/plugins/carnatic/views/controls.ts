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

/** Makes a slot's elements (a button, or the play button with the speed control) for one block. */
export type BlockControl = (score: Score, block: HTMLElement) => HTMLElement | HTMLElement[] | null;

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

/** The bar's elements for one block, slot by slot; a failing maker leaves its slot out. */
export function blockControls(score: Score, block: HTMLElement): HTMLElement[] {
  const out: HTMLElement[] = [];
  for (const slot of blockControlSlots) {
    const make = controls.get(slot);
    if (!make) continue;
    try {
      const made = make(score, block);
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
