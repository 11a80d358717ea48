// The preview transform: each notation code block becomes its grid. In the live preview a block
// whose text did not change since the last render keeps the grid drawn then; exported pages get
// fresh roots and so always render afresh.
import { notationSystem } from "../notation/blocks";
import { parseScore, type System } from "../notation";
import { renderNotationBlock } from "./grid";

type GridPool = Map<string, HTMLElement[]>;

const lastGrids = new WeakMap<Element, GridPool>();

/** How many grids the last call built rather than reused (for the page benchmark). */
export const previewGridStats = { built: 0, reused: 0 };

function systemOfCode(code: Element): System | null {
  const cls = code.getAttribute("class") ?? "";
  return cls.startsWith("language-") ? notationSystem(cls.slice("language-".length)) : null;
}

export function renderNotationBlocks(root: HTMLElement): void {
  const previous = lastGrids.get(root) ?? new Map<string, HTMLElement[]>();
  const next: GridPool = new Map();
  previewGridStats.built = 0;
  previewGridStats.reused = 0;
  const codes = [...root.querySelectorAll("pre > code")];
  for (const system of ["carnatic", "hindustani"] as const) {
    for (const code of codes) {
      if (systemOfCode(code) !== system) continue;
      const pre = code.parentElement!;
      const target = pre.parentElement?.classList.contains("codewrap") ? pre.parentElement : pre;
      const text = code.textContent ?? "";
      const key = `${system}\n${text}`;
      let grid = previous.get(key)?.pop();
      if (grid) previewGridStats.reused += 1;
      else {
        try {
          grid = renderNotationBlock(parseScore(text, system));
        } catch {
          continue; // this block stays as code
        }
        previewGridStats.built += 1;
      }
      target.replaceWith(grid);
      const pool = next.get(key) ?? [];
      pool.push(grid);
      next.set(key, pool);
    }
  }
  lastGrids.set(root, next);
}
