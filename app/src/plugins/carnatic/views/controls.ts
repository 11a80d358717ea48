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

/** Printing needs no tool: its control is there from the start. */
const controls = new Map<BlockControlSlot, BlockControl>([["print", () => blockButton("⎙ Print/PDF", () => window.print())]]);
/** How many times a control was set: a bar made before the last time lacks a control. */
let controlsSet = 0;

export function setBlockControl(slot: BlockControlSlot, make: BlockControl): void {
  controls.set(slot, make);
  controlsSet += 1;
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

/**
 * What the buttons of a drawn part (a block's bar, a konnakkol row) act on, read when they are
 * used: a grid redrawn as its text changes keeps a part that looks the same and points it at what
 * the new drawing shows.
 */
const partTargets = new WeakMap<Element, object>();

function actOn<T extends object>(part: Element, target: T): T {
  partTargets.set(part, target);
  return target;
}

/** Points the buttons of `kept` at what those of `fresh`, a part of the same kind, act on; false when either has none. */
export function takeTarget(kept: Element, fresh: Element): boolean {
  const to = partTargets.get(kept);
  const from = partTargets.get(fresh);
  if (!to || !from) return false;
  Object.assign(to, from);
  return true;
}

const barsMade = new WeakMap<Element, number>();

/** The button bar of one block (`cn-btns`), its controls slot by slot; a failing maker leaves its slot out. */
export function blockBar(score: Score, block: HTMLElement): HTMLDivElement {
  const bar = document.createElement("div");
  bar.className = "cn-btns";
  bar.append(...blockControls(actOn(bar, { score, block })));
  barsMade.set(bar, controlsSet);
  return bar;
}

/** Marks a part of a new drawing that stands for a part of the page staying as it is. */
export const KEPT_PART_CLASS = "cn-kept";

/** A stand-in for a part of the page that stays; its buttons, if it has any, then act on `target`. */
export function standIn(target?: object): HTMLDivElement {
  const part = document.createElement("div");
  part.className = KEPT_PART_CLASS;
  if (target) actOn(part, target);
  return part;
}

/**
 * For a block redrawn around its bar `kept`: a maker of bars that leaves `kept` rather than make
 * its controls again. Where the new bar has the place `kept` has on the page, it is a stand-in for
 * it; elsewhere a copy, whose buttons do nothing, so whoever draws with it puts `kept` in the
 * copy's place. None when a control was set after `kept` was made, as its bar is made anew.
 */
export function barCopier(kept: Element): typeof blockBar | undefined {
  if (barsMade.get(kept) !== controlsSet) return undefined;
  return (score, block) => {
    if (kept.parentElement?.children[block.children.length] === kept) return standIn({ score, block });
    const copy = kept.cloneNode(true) as HTMLDivElement;
    actOn(copy, { score, block });
    return copy;
  };
}

/** Points the controls of a bar made by `blockBar` at another score and block. */
export function pointBar(bar: Element, score: Score, block: HTMLElement): void {
  const target = partTargets.get(bar) as BlockTarget | undefined;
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

/** What a konnakkol row's play button runs: set by the sound tools; nothing before they load. */
export const konnakkolPlayer: { play: ((sollus: SolluCell[], meta: ScoreMeta, gati: number) => unknown) | null } = {
  play: null,
};

/** What a konnakkol row's play button plays. */
export interface KonnakkolTarget {
  sollus: SolluCell[];
  meta: ScoreMeta;
  gati: number;
}

/** The play button of a konnakkol row, playing the sollus the row shows. */
export function konnakkolButton(row: Element, sollus: SolluCell[], meta: ScoreMeta, gati: number): HTMLButtonElement {
  const target = actOn<KonnakkolTarget>(row, { sollus, meta, gati });
  const play = document.createElement("button");
  play.className = "cn-kb";
  play.type = "button";
  play.textContent = "▶";
  play.title = "play konnakkol";
  play.addEventListener("click", () => void konnakkolPlayer.play?.(target.sollus, target.meta, target.gati));
  return play;
}
