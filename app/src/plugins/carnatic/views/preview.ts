// The preview transform: each notation code block becomes its grid. In the live preview a block
// whose text did not change since the last render keeps the grid drawn then, and of the blocks
// that need a new grid only the first few are drawn at once: the others wait in a placeholder of
// about their height and are drawn as they come near the visible part of the preview, in idle
// time, or all together before the page is printed. Exported pages are parsed into a document of
// their own, so each export renders every grid afresh and in full.
import { notationSystem } from "../notation/fence";
import { blockModel } from "../notation/model";
import { headerLine, isLabelledLine, stripComment, type System } from "../notation";
import { renderNotationBlock } from "./grid";

/** One notation block of the preview and what stands for it there. */
interface GridSlot {
  readonly system: System;
  readonly text: string;
  /** The drawn grid, or the placeholder while `waiting`. */
  shown: HTMLElement;
  waiting: boolean;
  /** What the placeholder took the place of: the block stays as code when its grid cannot be drawn. */
  code: HTMLElement | null;
}

type GridPool = Map<string, GridSlot[]>;

interface RootState {
  pool: GridPool;
  later: LaterGrids | null;
}

const rootStates = new WeakMap<Element, RootState>();

/** Grids built at once when a render needs more; a short note is drawn whole in one go. */
export const EAGER_GRIDS = 8;
/** Longest stretch of idle time spent drawing waiting grids before the page gets a turn. */
const IDLE_SLICE_MS = 8;
/** A page that is never idle still gets its waiting grids drawn, a turn at a time. */
const IDLE_WAIT_MS = 500;
/** A waiting grid is drawn when its placeholder comes within one preview height of the view. */
const NEAR_VIEW = "100% 0px";

/** How many grids the last call built rather than reused (for the page benchmark). */
export const previewGridStats = { built: 0, reused: 0 };

/** Each turn spent drawing waiting grids is a measure of this name in the page's performance timeline. */
export const LATER_GRIDS_MEASURE = "notation grids drawn later";

function systemOfCode(code: Element): System | null {
  const cls = code.getAttribute("class") ?? "";
  return cls.startsWith("language-") ? notationSystem(cls.slice("language-".length)) : null;
}

const slotKey = (system: System, text: string): string => `${system}\n${text}`;

function buildGrid(system: System, text: string): HTMLElement | null {
  try {
    return renderNotationBlock(blockModel(text, system).score);
  } catch {
    return null;
  }
}

// About how tall, in pixels, the preview draws a block's card and each kind of line in it.
const CARD_PX = 200;
const HEADER_ROW_PX = 32;
const LABEL_PX = 30;
const WORDS_PX = 28;
const KONNAKKOL_PX = 44;
const SWARA_ROW_PX = 56;

/** A label with nothing after it, such as "section:": a letter or "(" first, and only white space after the first ":". */
function isBareLabel(line: string): boolean {
  const colon = line.indexOf(":");
  return colon > 0 && /^[A-Za-z(]/.test(line) && line.slice(colon + 1).trim() === "";
}

function lineHeight(line: string): number {
  if (line === "" || isBareLabel(line)) return 0;
  if (headerLine(line)) return HEADER_ROW_PX;
  if (!isLabelledLine(line)) return SWARA_ROW_PX;
  if (/^(sa|me):/i.test(line)) return WORDS_PX;
  if (/^ko/i.test(line)) return KONNAKKOL_PX;
  return LABEL_PX;
}

/** About the height of the grid of `text`, so that the scroll bar and scroll positions stay close.
 *  Every line is read a bounded number of times: a note may hold a very long one. */
export function estimatedHeight(text: string): number {
  let px = CARD_PX;
  for (const line of text.split("\n")) px += lineHeight(stripComment(line).trim());
  return px;
}

function placeholder(text: string): HTMLElement {
  const box = document.createElement("div");
  box.className = "cn-pending";
  box.style.height = `${estimatedHeight(text)}px`;
  return box;
}

/** Whether grids may wait: only in a root shown in this page, where their placeholders can be watched. */
function mayDefer(root: HTMLElement): boolean {
  return typeof IntersectionObserver === "function" && root.ownerDocument === document && root.isConnected;
}

/** The nearest ancestor of `root` (or itself) that scrolls, or null for the window. */
function scrollerOf(root: HTMLElement): Element | null {
  for (let node: HTMLElement | null = root; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if (overflowY === "auto" || overflowY === "scroll") return node;
  }
  return null;
}

type Cancel = () => void;

function whenIdle(run: (budgetMs: number) => void): Cancel {
  if (typeof requestIdleCallback === "function") {
    const handle = requestIdleCallback((deadline) => run(Math.min(IDLE_SLICE_MS, deadline.timeRemaining())), {
      timeout: IDLE_WAIT_MS,
    });
    return () => cancelIdleCallback(handle);
  }
  const timer = setTimeout(() => run(IDLE_SLICE_MS), 1);
  return () => clearTimeout(timer);
}

function timed(work: () => void): void {
  const start = performance.now();
  work();
  performance.measure(LATER_GRIDS_MEASURE, { start, end: performance.now() });
}

/** The drawers of every root with waiting grids, all drawn before printing. */
const allLater = new Set<LaterGrids>();
let printHookAdded = false;

function drawAllBeforePrint(): void {
  if (printHookAdded) return;
  printHookAdded = true;
  window.addEventListener("beforeprint", () => {
    for (const later of [...allLater]) later.drawAll();
  });
}

/** The first child of `root` whose top is at or below `viewTop`: it stays in place while grids are drawn. */
function anchorBelow(root: HTMLElement, viewTop: number): Element | null {
  const kids = root.children;
  let low = 0;
  let high = kids.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (kids[mid]!.getBoundingClientRect().top < viewTop) low = mid + 1;
    else high = mid;
  }
  return kids[low] ?? null;
}

/** Draws one root's waiting grids: those near the view first, the rest in idle time, in order. */
class LaterGrids {
  private readonly slotOf = new Map<Element, GridSlot>();
  private observer: IntersectionObserver | null = null;
  private scroller: Element | null = null;
  private cancel: Cancel;
  /** During a turn: what stays in place on the screen, and whether a grid above it was drawn. */
  private anchor: Element | null = null;
  private drewAbove = false;
  /** What the scroller rounded away of the last shift (it scrolls by whole pixels): made up in the next, so turns do not drift. */
  private unscrolled = 0;

  constructor(
    private readonly root: HTMLElement,
    private readonly queue: GridSlot[],
  ) {
    for (const slot of queue) this.slotOf.set(slot.shown, slot);
    allLater.add(this);
    drawAllBeforePrint();
    this.cancel = this.firstFrame();
  }

  stop(): void {
    this.observer?.disconnect();
    this.cancel();
    allLater.delete(this);
  }

  drawAll(): void {
    for (const slot of this.queue) this.draw(slot);
    this.stop();
  }

  /**
   * The placeholders in view are drawn before the first frame shows them; the others are watched
   * from then on, when reading the preview's styles and layout no longer costs a new layout.
   */
  private firstFrame(): Cancel {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      this.scroller = scrollerOf(this.root);
      this.turn(() => this.drawInView());
      timer = setTimeout(() => this.watch());
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }

  private watch(): void {
    this.observer = new IntersectionObserver((entries) => this.turn(() => this.drawNear(entries)), {
      root: this.scroller,
      rootMargin: NEAR_VIEW,
    });
    for (const slot of this.queue) if (slot.waiting) this.observer.observe(slot.shown);
    this.cancel = whenIdle(this.idleSlice);
  }

  private viewSpan(): { top: number; bottom: number } {
    if (!this.scroller) return { top: 0, bottom: innerHeight };
    const { top, bottom } = this.scroller.getBoundingClientRect();
    return { top, bottom };
  }

  private drawInView(): void {
    const { top, bottom } = this.viewSpan();
    const inView = this.queue.filter((slot) => {
      if (!slot.waiting) return false;
      const box = slot.shown.getBoundingClientRect();
      return box.bottom > top && box.top < bottom;
    });
    for (const slot of inView) this.draw(slot);
  }

  private drawNear(entries: IntersectionObserverEntry[]): void {
    for (const entry of entries) {
      const slot = entry.isIntersecting ? this.slotOf.get(entry.target) : undefined;
      if (slot) this.draw(slot);
    }
  }

  /**
   * One turn of drawing, timed. A grid is seldom as tall as its placeholder, so the part of the
   * preview the reader looks at is kept where it was on the screen: whatever grew or shrank above
   * it is made up by scrolling. The page is laid out anew for that only when a grid above it was drawn.
   */
  private turn(draw: () => void): void {
    timed(() => {
      const scrolling = this.scroller ?? document.scrollingElement;
      const anchor = scrolling ? anchorBelow(this.root, this.viewSpan().top) : null;
      const before = anchor?.getBoundingClientRect().top ?? 0;
      this.anchor = anchor;
      this.drewAbove = false;
      draw();
      this.anchor = null;
      // A placeholder as anchor has its grid in its place now.
      const after = anchor?.isConnected ? anchor : anchor && this.slotOf.get(anchor)?.shown;
      if (!this.drewAbove || !scrolling || !after?.isConnected) return;
      const shift = after.getBoundingClientRect().top - before + this.unscrolled;
      if (shift === 0) return;
      const wanted = scrolling.scrollTop + shift;
      scrolling.scrollTop = wanted;
      // Only the rounding is carried: a scroller held at its end takes no more of the shift.
      const left = wanted - scrolling.scrollTop;
      this.unscrolled = Math.abs(left) < 1 ? left : 0;
    });
  }

  private readonly idleSlice = (budgetMs: number): void => {
    this.turn(() => {
      const start = performance.now();
      // At least one grid a turn, however short the idle time.
      do this.draw(this.queue.shift()!);
      while (this.queue.length > 0 && performance.now() - start < budgetMs);
    });
    if (this.queue.length > 0) this.cancel = whenIdle(this.idleSlice);
    else this.stop();
  };

  /** A placeholder no longer in the page is left waiting: a later render that keeps it queues it again. */
  private draw(slot: GridSlot): void {
    if (!slot.waiting || !slot.shown.isConnected) return;
    const box = slot.shown;
    this.observer?.unobserve(box);
    if (this.anchor && this.anchor.compareDocumentPosition(box) & Node.DOCUMENT_POSITION_PRECEDING) this.drewAbove = true;
    const grid = buildGrid(slot.system, slot.text);
    slot.waiting = false;
    if (grid) {
      box.replaceWith(grid);
      slot.shown = grid;
      slot.code = null;
    } else if (slot.code) {
      box.replaceWith(slot.code);
      slot.shown = slot.code;
    }
  }
}

export function renderNotationBlocks(root: HTMLElement): void {
  const state = rootStates.get(root);
  state?.later?.stop();
  const previous = state?.pool ?? new Map<string, GridSlot[]>();
  const next: GridPool = new Map();
  const waiting: { slot: GridSlot; order: number }[] = [];
  const defer = mayDefer(root);
  previewGridStats.built = 0;
  previewGridStats.reused = 0;
  const codes = [...root.querySelectorAll("pre > code")];
  for (const system of ["carnatic", "hindustani"] as const) {
    for (const [order, code] of codes.entries()) {
      if (systemOfCode(code) !== system) continue;
      const pre = code.parentElement!;
      const target = pre.parentElement?.classList.contains("codewrap") ? pre.parentElement : pre;
      const text = code.textContent ?? "";
      const key = slotKey(system, text);
      let slot = previous.get(key)?.pop();
      if (slot) previewGridStats.reused += 1;
      else if (defer && previewGridStats.built >= EAGER_GRIDS) {
        slot = { system, text, shown: placeholder(text), waiting: true, code: target };
      } else {
        const grid = buildGrid(system, text);
        if (!grid) continue; // this block stays as code
        slot = { system, text, shown: grid, waiting: false, code: null };
        previewGridStats.built += 1;
      }
      if (slot.waiting) waiting.push({ slot, order });
      target.replaceWith(slot.shown);
      const pool = next.get(key) ?? [];
      pool.push(slot);
      next.set(key, pool);
    }
  }
  // Taken from the end: the first grid of a text goes back to the first block with that text, so
  // that a playing grid and its button stay where they were.
  for (const pool of next.values()) pool.reverse();
  const later =
    waiting.length === 0 ? null : new LaterGrids(root, waiting.sort((a, b) => a.order - b.order).map((w) => w.slot));
  rootStates.set(root, { pool: next, later });
}
