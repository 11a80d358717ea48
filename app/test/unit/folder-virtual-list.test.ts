// @vitest-environment jsdom
// The windowed note list over a stand-in layout: rows are stacked by the heights they declare.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { VirtualList } from "../../src/folder/virtual-list";

interface Row {
  id: string;
  height: number;
}

const heightOf = (node: Element | null): number =>
  node instanceof HTMLElement ? Number(node.dataset.height ?? (parseFloat(node.style.height) || 0)) : 0;
const contentHeight = (host: HTMLElement): number => [...host.children].reduce((sum, child) => sum + heightOf(child), 0);

const layout = ["offsetTop", "offsetHeight"].map((name) => [name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)!] as const);
beforeAll(() => {
  Object.defineProperties(HTMLElement.prototype, {
    offsetHeight: { configurable: true, get: function (this: HTMLElement) { return heightOf(this); } },
    offsetTop: {
      configurable: true,
      get: function (this: HTMLElement) {
        let top = 0;
        for (let node = this.previousElementSibling; node; node = node.previousElementSibling) top += heightOf(node);
        return top;
      },
    },
  });
});
afterAll(() => {
  for (const [name, descriptor] of layout) Object.defineProperty(HTMLElement.prototype, name, descriptor);
});

const VIEW = 300;
let host: HTMLElement;
let list: VirtualList<Row>;
let draws: string[];

beforeEach(() => {
  host = document.createElement("div");
  let scrollTop = 0;
  Object.defineProperty(host, "clientHeight", { get: () => VIEW });
  Object.defineProperty(host, "scrollTop", {
    // Like a browser, the position never lies beyond the content, also after the content shrank.
    get: () => Math.max(0, Math.min(scrollTop, contentHeight(host) - VIEW)),
    set: (y: number) => void (scrollTop = Math.max(0, Math.min(y, contentHeight(host) - VIEW))),
  });
  draws = [];
  list = new VirtualList<Row>(host, {
    key: (row) => row.id,
    draw: (row) => {
      draws.push(row.id);
      const element = document.createElement("div");
      element.className = "row";
      element.dataset.height = String(row.height);
      element.textContent = row.id;
      return element;
    },
  });
});

const rows = (n: number, height: (i: number) => number = () => 50): Row[] =>
  Array.from({ length: n }, (_, i) => ({ id: `r${i}`, height: height(i) }));
const drawnIds = () => [...host.querySelectorAll(".row")].map((r) => r.textContent);
function scrollTo(y: number): void {
  host.scrollTop = y;
  host.dispatchEvent(new Event("scroll"));
}
/** Where a row's element sits, from the top of the content. */
const topOf = (id: string): number => [...host.querySelectorAll<HTMLElement>(".row")].find((r) => r.textContent === id)!.offsetTop;

describe("the windowed list", () => {
  it("draws only the rows near the view, in order, and stands in for the rest at full height", () => {
    list.show(rows(5_000));
    expect(drawnIds().length).toBeLessThan(40);
    expect(drawnIds()[0]).toBe("r0");
    expect(contentHeight(host)).toBe(5_000 * 50);

    scrollTo(100_000); // row 2,000 at the top of the view
    const ids = drawnIds();
    expect(ids).toContain("r2000");
    expect(ids).toContain("r2005");
    expect(ids).toEqual([...ids].sort((a, b) => Number(a.slice(1)) - Number(b.slice(1))));
    expect(topOf("r2000")).toBe(100_000);
    expect(contentHeight(host)).toBe(5_000 * 50);
  });

  it("keeps the elements of rows that stay in range while scrolling", () => {
    list.show(rows(200));
    const kept = host.querySelector<HTMLElement>(".row:nth-child(12)")!;
    draws = [];
    scrollTo(200);
    expect(kept.parentNode).toBe(host);
    expect(draws).not.toContain(kept.textContent);
    expect(draws.length).toBeGreaterThan(0);
  });

  it("learns row heights so that rows above the view do not move it", () => {
    // Every tenth row is taller than the rows drawn first, from which the others are estimated.
    const tall = (i: number) => (i % 10 === 9 ? 130 : 50);
    list.show(rows(1_000, tall));
    scrollTo(30_000);
    const top = drawnIds().find((id) => topOf(id) >= host.scrollTop)!;
    const offset = topOf(top) - host.scrollTop;
    scrollTo(host.scrollTop - 600); // rows above come into range and are measured
    scrollTo(host.scrollTop + 600);
    expect(topOf(top) - host.scrollTop).toBe(offset);
    // Once every row has been drawn, the full height is exact.
    for (let y = 0; y <= contentHeight(host); y += VIEW) scrollTo(y);
    expect(contentHeight(host)).toBe(rows(1_000, tall).reduce((sum, r) => sum + r.height, 0));
  });

  it("keeps the scroll position across a redraw and clamps it to a shorter list", () => {
    const all = rows(1_000);
    list.show(all);
    scrollTo(20_000);
    list.show(all.map((r) => ({ ...r })));
    expect(host.scrollTop).toBe(20_000);
    expect(drawnIds()).toContain("r400");
    list.show(all.slice(0, 10));
    expect(host.scrollTop).toBe(10 * 50 - VIEW);
    expect(drawnIds()).toEqual(all.slice(0, 10).map((r) => r.id));
  });
});
