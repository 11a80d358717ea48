// A block played on the page: the sounding swara cell lit (`cn-playing`) in time with the sound and
// a failure written under the block (`cn-playerr`) until the next play that sounds.
import type { Score, ScoreItem } from "../notation/score";
import { playScore as playSound, type CellTime, type PlayEvents } from "../sound/playback";

/** The one lit cell of the page and the frame that moves it; a new pass or a stop ends it. */
const highlight = {
  frame: 0,
  cell: null as Element | null,
};

function stopHighlight(): void {
  if (highlight.frame) cancelAnimationFrame(highlight.frame);
  highlight.frame = 0;
  highlight.cell?.classList.remove("cn-playing");
  highlight.cell = null;
}

/** Moves `cn-playing` along the block's swara cells in time with a pass of `total` seconds. */
function startHighlight(block: HTMLElement, schedule: readonly CellTime[], total: number): void {
  stopHighlight();
  const cells = block.querySelectorAll(".cn-sw");
  if (cells.length === 0 || schedule.length === 0) return;
  const started = performance.now();
  let shown = -1;
  const frame = () => {
    highlight.frame = 0;
    const elapsed = (performance.now() - started) / 1000;
    if (elapsed >= total + 0.3) {
      stopHighlight();
      return;
    }
    let at = -1;
    for (let k = 0; k < schedule.length && schedule[k]!.at <= elapsed; k++) at = k;
    if (at !== shown) {
      shown = at;
      highlight.cell?.classList.remove("cn-playing");
      highlight.cell = at >= 0 ? (cells[schedule[at]!.i] ?? null) : null;
      highlight.cell?.classList.add("cn-playing");
    }
    highlight.frame = requestAnimationFrame(frame);
  };
  highlight.frame = requestAnimationFrame(frame);
}

function showPlayError(block: HTMLElement, message: string): void {
  let line = block.querySelector<HTMLElement>(":scope > .cn-playerr");
  if (!line) {
    line = document.createElement("div");
    line.className = "cn-playerr";
    block.append(line);
  }
  line.textContent = `⚠ ${message}`;
}

/** A run's events drawn into `block`. */
export function blockPlayEvents(block: HTMLElement): PlayEvents {
  return {
    failed: (message) => showPlayError(block, message),
    handedOver: () => block.querySelector(":scope > .cn-playerr")?.remove(),
    pass: (cells, total) => startHighlight(block, cells, total),
    ended: stopHighlight,
  };
}

/** Plays the block (or the given items of it); with `blockElement`, shows the run there. */
export function playScore(
  score: Score,
  tempoFactor = 1,
  saHz: number | null = null,
  items: readonly ScoreItem[] | null = null,
  loop = false,
  blockElement: HTMLElement | null = null,
): Promise<void> {
  return playSound(score, tempoFactor, saHz, items, loop, blockElement ? blockPlayEvents(blockElement) : null);
}
