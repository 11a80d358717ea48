// A scrolling list that keeps only the rows in and near the viewport in the page. Two spacers stand
// in for the rows above and below, sized from each row's measured height (or an estimate until it
// has been drawn once), so a folder of thousands of notes costs about as much to show and to scroll
// as a few dozen.

/** Rows drawn beyond each edge of the viewport, so a quick scroll finds them ready. */
const OVERSCAN_PX = 480;
/** The height assumed for a list that has not been laid out yet (hidden, or no layout at all). */
const UNLAID_VIEW_PX = 800;
const FIRST_ESTIMATE_PX = 96;
/** Measuring can show that the drawn rows no longer fill the view; a few passes settle it. */
const SETTLE_PASSES = 4;

export interface VirtualRows<T> {
  /** Builds the element of one row; called again whenever the row scrolls back into view. */
  draw: (item: T, index: number) => HTMLElement;
  /** A stable identity, so measured heights survive a redraw of the same rows. */
  key: (item: T) => string;
}

export class VirtualList<T> {
  private items: readonly T[] = [];
  private heights: number[] = [];
  private offsets: number[] = [0];
  private offsetsStale = false;
  private readonly measured = new Map<string, number>();
  private estimate = FIRST_ESTIMATE_PX;
  private drawn = new Map<number, HTMLElement>();
  private first = 0;
  private last = -1;
  private readonly above: HTMLElement;
  private readonly below: HTMLElement;

  constructor(
    private readonly host: HTMLElement,
    private readonly rows: VirtualRows<T>,
  ) {
    this.above = spacer();
    this.below = spacer();
    const follow = (): void => {
      if (this.isShown()) this.update();
    };
    host.addEventListener("scroll", follow, { passive: true });
    // A taller list (a resized window, a pane shown again) needs more rows without any scroll.
    if (typeof ResizeObserver !== "undefined") new ResizeObserver(follow).observe(host);
  }

  /** Replaces the host's content with these rows; the scroll position is kept as far as it still fits. */
  show(items: readonly T[]): void {
    this.items = items;
    this.heights = items.map((item) => this.measured.get(this.rows.key(item)) ?? this.estimate);
    this.offsetsStale = true;
    this.drawn = new Map();
    this.first = 0;
    this.last = -1;
    this.above.style.height = "0px";
    this.below.style.height = `${this.total()}px`;
    this.host.replaceChildren(this.above, this.below);
    this.update();
  }

  /** The element of a row while it is drawn. */
  elementAt(index: number): HTMLElement | undefined {
    return this.drawn.get(index);
  }

  /** Draws the rows that the current scroll position shows; called on every scroll. */
  update(): void {
    for (let pass = 0; pass < SETTLE_PASSES; pass++) {
      const [first, last] = this.wantedRange();
      if (first === this.first && last === this.last) return;
      const anchor = this.anchorRow();
      this.drawRange(first, last);
      if (!this.measureDrawn()) return;
      this.keepAnchorInPlace(anchor);
    }
  }

  private isShown(): boolean {
    return this.above.parentNode === this.host;
  }

  private total(): number {
    return this.offsetAt(this.items.length);
  }

  private offsetAt(index: number): number {
    if (this.offsetsStale) {
      const offsets = new Array<number>(this.heights.length + 1);
      offsets[0] = 0;
      for (let i = 0; i < this.heights.length; i++) offsets[i + 1] = offsets[i]! + this.heights[i]!;
      this.offsets = offsets;
      this.offsetsStale = false;
    }
    return this.offsets[index] ?? 0;
  }

  /** The first row whose bottom lies below `y` (binary search over the offsets). */
  private rowAt(y: number): number {
    let lo = 0;
    let hi = this.items.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.offsetAt(mid + 1) <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  private wantedRange(): [number, number] {
    if (this.items.length === 0) return [0, -1];
    const view = this.host.clientHeight || UNLAID_VIEW_PX;
    const top = this.host.scrollTop;
    return [this.rowAt(top - OVERSCAN_PX), this.rowAt(top + view + OVERSCAN_PX)];
  }

  private drawRange(first: number, last: number): void {
    for (const [index, element] of this.drawn) {
      if (index < first || index > last) {
        element.remove();
        this.drawn.delete(index);
      }
    }
    // Rows still in range keep their elements (and any focus or open popover inside them).
    let previous: HTMLElement = this.above;
    for (let index = first; index <= last; index++) {
      let element = this.drawn.get(index);
      if (!element) {
        element = this.rows.draw(this.items[index]!, index);
        this.drawn.set(index, element);
      }
      if (previous.nextSibling !== element) previous.after(element);
      previous = element;
    }
    this.first = first;
    this.last = last;
    this.placeSpacers();
  }

  private placeSpacers(): void {
    this.above.style.height = `${this.offsetAt(this.first)}px`;
    this.below.style.height = `${this.total() - this.offsetAt(this.last + 1)}px`;
  }

  /**
   * Takes each drawn row's height from the layout: the distance to the next row's top, so the
   * collapsed margins between rows count once. Answers whether any height changed.
   */
  private measureDrawn(): boolean {
    let changed = false;
    let sum = 0;
    let count = 0;
    for (let index = this.first; index <= this.last; index++) {
      const element = this.drawn.get(index)!;
      const next = index < this.last ? this.drawn.get(index + 1)! : this.below;
      const height = next.offsetTop - element.offsetTop;
      if (height <= 0) continue; // not laid out
      this.measured.set(this.rows.key(this.items[index]!), height);
      sum += height;
      count++;
      if (height !== this.heights[index]) {
        this.heights[index] = height;
        changed = true;
      }
    }
    if (count > 0 && this.measured.size <= count) changed = this.reestimate(sum / count) || changed;
    if (changed) {
      this.offsetsStale = true;
      this.placeSpacers();
    }
    return changed;
  }

  /** The first rows measured set the height assumed for all rows not drawn yet. */
  private reestimate(estimate: number): boolean {
    this.estimate = estimate;
    let changed = false;
    this.items.forEach((item, index) => {
      if (this.heights[index] !== estimate && !this.measured.has(this.rows.key(item))) {
        this.heights[index] = estimate;
        changed = true;
      }
    });
    return changed;
  }

  /** The first drawn row still showing at the top of the view, and where it shows. */
  private anchorRow(): { element: HTMLElement; at: number } | null {
    const top = this.host.scrollTop;
    if (top === 0) return null;
    for (let index = this.first; index <= this.last; index++) {
      const element = this.drawn.get(index)!;
      if (element.offsetTop + element.offsetHeight > top) return { element, at: element.offsetTop - top };
    }
    return null;
  }

  /** Rows above the view that turned out taller or shorter than estimated must not move what it shows. */
  private keepAnchorInPlace(anchor: { element: HTMLElement; at: number } | null): void {
    if (!anchor || anchor.element.parentNode !== this.host) return;
    const shift = anchor.element.offsetTop - this.host.scrollTop - anchor.at;
    if (Math.abs(shift) >= 1) this.host.scrollTop += shift;
  }
}

function spacer(): HTMLElement {
  const element = document.createElement("div");
  element.className = "nl-spacer";
  element.setAttribute("aria-hidden", "true");
  return element;
}
