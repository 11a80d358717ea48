// The graph view's helper threads, seen from the page. For each frame the page sends every thread
// the positions of the step: each works out the repulsion of its share of the node pairs at those
// positions, for the next step, then draws horizontal bands of the view from them, taking the next
// band whenever it is done with one, so that a thread slowed by the rest of the machine holds up
// little. The page shows all the bands at once, so that no frame mixes two steps.
import type { GraphColours } from "./graph-paint";
import { pairBlocks, repelMoved, type GraphSim, type VaultGraph } from "./graph-sim";

export type GraphRequest =
  | { kind: "init"; graph: VaultGraph; colours: GraphColours }
  | { kind: "frame"; xy: Float64Array; from: number; to: number; hovered: number; width: number; ratio: number; pixelWidth: number }
  | { kind: "band"; band: number; top: number; bottom: number; pixelTop: number; pixelRows: number };

export type GraphReply =
  | { kind: "ready"; ok: boolean }
  | { kind: "repulsion"; xy: Float64Array }
  | { kind: "band"; band: number; bitmap: ImageBitmap; ms: number };

/** The view's size: in page pixels for drawing and culling, in device pixels for the canvases. */
export interface GraphGeometry {
  width: number;
  height: number;
  ratio: number;
  pixelWidth: number;
  pixelHeight: number;
}

const WORKER_URL = "/assets/graph-worker.js";
/** How far past a seam between bands, in page pixels, each band still draws. */
const SEAM = 1;
/**
 * A band for each thread: every band costs a pass over all the links crossing it, so more bands
 * than that did not pay for the evening out they allow. Large views get more, below.
 */
const BANDS_PER_HELPER = 1;
/**
 * The largest band bitmap, in bytes. The engine hands over bitmaps of up to about 960 KiB in well
 * under a millisecond and larger ones in several.
 */
const BAND_BYTES = 900 * 1024;
const MIN_BAND_ROWS = 8;
/** Bands are moved to even out their drawing times after this many frames... */
const BALANCE_FRAMES = 6;
/** ...when the slowest band took this much longer than the average. */
const BALANCE_SLACK = 1.1;

/** The tallest band allowed at this width, and how many bands cover the height. */
export function bandLayout(helpers: number, pixelWidth: number, pixelHeight: number): { count: number; maxRows: number } {
  const maxRows = Math.max(MIN_BAND_ROWS, Math.floor(BAND_BYTES / (4 * pixelWidth)));
  const wanted = Math.max(Math.ceil(helpers * BANDS_PER_HELPER), Math.ceil(pixelHeight / maxRows));
  return { count: Math.max(1, Math.min(wanted, Math.floor(pixelHeight / MIN_BAND_ROWS))), maxRows };
}

/** `count` runs of rows of about the same height over `rows` rows. */
export function evenBands(rows: number, count: number): Int32Array {
  const bounds = new Int32Array(count + 1);
  for (let k = 0; k <= count; k++) bounds[k] = Math.round((rows * k) / count);
  return bounds;
}

/**
 * Moves the inner bounds halfway towards where each band would take the same time, taking a band's
 * time to be spread evenly over its rows. Every band keeps between `minRows` and `maxRows` rows
 * when there is room for that.
 */
export function balanceBands(bounds: Int32Array, costs: Float64Array, minRows: number, maxRows: number): void {
  const count = costs.length;
  const rows = bounds[count]!;
  let total = 0;
  for (let k = 0; k < count; k++) total += costs[k]!;
  if (!(total > 0) || rows < minRows * count || rows > maxRows * count) return;
  const goals = new Float64Array(count + 1);
  let band = 0;
  let before = 0;
  for (let k = 1; k < count; k++) {
    const goal = (total * k) / count;
    while (band < count - 1 && before + costs[band]! < goal) before += costs[band++]!;
    const start = bounds[band]!;
    const span = bounds[band + 1]! - start;
    const cost = costs[band]!;
    goals[k] = start + (cost > 0 ? ((goal - before) / cost) * span : 0);
  }
  for (let k = 1; k < count; k++) {
    const moved = Math.round((bounds[k]! + goals[k]!) / 2);
    const lowest = Math.max(bounds[k - 1]! + minRows, rows - (count - k) * maxRows);
    const highest = Math.min(bounds[k - 1]! + maxRows, rows - (count - k) * minRows);
    bounds[k] = Math.min(highest, Math.max(lowest, moved));
  }
}

/**
 * Band `band` of `bounds`: its device rows, and the rows in page pixels that it draws what reaches.
 * Inner edges reach a little past the seam, so that ink crossing it is in both bands; the outer
 * edges cull exactly where the whole canvas does.
 */
export function bandView(bounds: Int32Array, band: number, geometry: GraphGeometry): { top: number; bottom: number; pixelTop: number; pixelRows: number } {
  const { ratio, height } = geometry;
  const pixelTop = bounds[band]!;
  const pixelBottom = bounds[band + 1]!;
  return {
    top: band === 0 ? 0 : pixelTop / ratio - SEAM,
    bottom: band === bounds.length - 2 ? height : pixelBottom / ratio + SEAM,
    pixelTop,
    pixelRows: pixelBottom - pixelTop,
  };
}

interface Helper {
  worker: Worker;
  /** Positions out, repulsion back: one buffer per helper that goes to and fro. */
  xy: Float64Array | null;
}

interface Band {
  canvas: HTMLCanvasElement;
  shown: ImageBitmapRenderingContext;
  bitmap: ImageBitmap | null;
  /** The first row it showed last, or -1. */
  top: number;
}

export class GraphWorkers {
  readonly ready: Promise<boolean>;
  private readonly helpers: Helper[] = [];
  private readonly blocks: Int32Array;
  private bands: Band[] = [];
  private bounds: Int32Array = new Int32Array(1);
  private costs = new Float64Array(0);
  /** Band numbers, the slowest of the last frame first: the long jobs go out before the short ones. */
  private order = new Int32Array(0);
  private nextBand = 0;
  private framesSinceBalance = 0;
  private maxRows = 0;
  private waiting = 0;
  private then: (() => void) | null = null;
  private closed = false;
  private geometry: GraphGeometry | null = null;
  /** The positions last sent, and whether the repulsion at them has come back. */
  private readonly sentX: Float64Array;
  private readonly sentY: Float64Array;
  private repulsionBack = false;

  /** The helpers, or null where the engine cannot run them (no workers or no bitmap canvases). */
  static open(stage: HTMLElement, sim: GraphSim, graph: VaultGraph, colours: GraphColours, count: number, onFail: () => void): GraphWorkers | null {
    if (typeof Worker !== "function" || count < 1) return null;
    if (!document.createElement("canvas").getContext("bitmaprenderer")) return null;
    try {
      return new GraphWorkers(stage, sim, graph, colours, count, onFail);
    } catch {
      return null;
    }
  }

  private constructor(
    private readonly stage: HTMLElement,
    private readonly sim: GraphSim,
    graph: VaultGraph,
    colours: GraphColours,
    count: number,
    onFail: () => void,
  ) {
    this.blocks = pairBlocks(sim.n, count);
    this.sentX = new Float64Array(sim.n);
    this.sentY = new Float64Array(sim.n);
    const fail = () => {
      if (this.closed) return;
      this.close();
      onFail();
    };
    const answers = Array.from({ length: count }, () => this.startHelper(graph, colours, fail));
    this.ready = Promise.all(answers).then((oks) => oks.every(Boolean));
  }

  /** Starts a helper on its copy of the graph; resolves with whether it can draw. */
  private startHelper(graph: VaultGraph, colours: GraphColours, fail: () => void): Promise<boolean> {
    let worker: Worker;
    try {
      worker = new Worker(WORKER_URL);
    } catch (error) {
      this.close();
      throw error;
    }
    const helper: Helper = { worker, xy: new Float64Array(2 * this.sim.n) };
    this.helpers.push(helper);
    const answer = new Promise<boolean>((resolve) => {
      worker.onmessage = ({ data }: MessageEvent<GraphReply>) => {
        if (data.kind === "ready") resolve(data.ok);
        else this.answered(helper, data);
      };
      worker.onerror = () => {
        resolve(false);
        fail();
      };
      worker.onmessageerror = fail;
    });
    worker.postMessage({ kind: "init", graph, colours } satisfies GraphRequest);
    return answer;
  }

  /**
   * One simulation step. The repulsion comes from the helpers, worked out for the positions they
   * were last sent, and is put right for any node the pointer has moved since. Without such
   * repulsion (the first step here) the whole step is done on this thread.
   */
  step(cx: number, cy: number): void {
    const { sim } = this;
    if (!this.repulsionBack) {
      sim.step(cx, cy);
      return;
    }
    this.repulsionBack = false;
    const { n, vx, vy } = sim;
    for (const helper of this.helpers) {
      const repulsion = helper.xy!;
      for (let i = 0; i < n; i++) {
        vx[i] = vx[i]! + repulsion[i]!;
        vy[i] = vy[i]! + repulsion[n + i]!;
      }
    }
    repelMoved(this.sentX, this.sentY, sim.x, sim.y, vx, vy);
    sim.pullAndMove(cx, cy);
  }

  /** Has the current positions drawn; `done` runs once every band is back. */
  draw(hovered: number, geometry: GraphGeometry, done: () => void): void {
    this.fitBands(geometry);
    const { n, x, y } = this.sim;
    const { width, ratio, pixelWidth } = geometry;
    this.sentX.set(x);
    this.sentY.set(y);
    this.waiting = this.helpers.length + this.bands.length;
    this.then = done;
    this.nextBand = 0;
    this.helpers.forEach((helper, k) => {
      const xy = helper.xy!;
      xy.set(x);
      xy.set(y, n);
      helper.xy = null;
      const request: GraphRequest = { kind: "frame", xy, from: this.blocks[k]!, to: this.blocks[k + 1]!, hovered, width, ratio, pixelWidth };
      helper.worker.postMessage(request, [xy.buffer]);
      this.sendBand(helper);
    });
  }

  /** Shows the bands drawn last, all in this task so that they reach the screen together. */
  present(): void {
    const { ratio } = this.geometry!;
    this.bands.forEach((band, k) => {
      const { canvas, shown } = band;
      const bitmap = band.bitmap!;
      band.bitmap = null;
      const resized = canvas.width !== bitmap.width || canvas.height !== bitmap.height;
      if (resized) {
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
      }
      if (resized || band.top !== this.bounds[k]) {
        band.top = this.bounds[k]!;
        Object.assign(canvas.style, {
          top: `${band.top / ratio}px`,
          width: `${bitmap.width / ratio}px`,
          height: `${bitmap.height / ratio}px`,
          display: "block",
        });
      }
      shown.transferFromImageBitmap(bitmap);
    });
    this.balance();
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.then = null;
    for (const helper of this.helpers) helper.worker.terminate();
    this.setBandCount(0);
  }

  private sendBand(helper: Helper): void {
    if (this.nextBand >= this.bands.length) return;
    const band = this.order[this.nextBand++]!;
    const request: GraphRequest = { kind: "band", band, ...bandView(this.bounds, band, this.geometry!) };
    helper.worker.postMessage(request);
  }

  private answered(helper: Helper, reply: Exclude<GraphReply, { kind: "ready" }>): void {
    if (this.closed) {
      if (reply.kind === "band") reply.bitmap.close();
      return;
    }
    if (reply.kind === "repulsion") {
      helper.xy = reply.xy;
    } else {
      this.bands[reply.band]!.bitmap = reply.bitmap;
      this.costs[reply.band] = this.costs[reply.band]! + reply.ms;
      this.sendBand(helper);
    }
    if (--this.waiting > 0) return;
    this.repulsionBack = true;
    const then = this.then!;
    this.then = null;
    then();
  }

  private fitBands(geometry: GraphGeometry): void {
    const previous = this.geometry;
    this.geometry = geometry;
    if (previous && previous.pixelWidth === geometry.pixelWidth && previous.pixelHeight === geometry.pixelHeight) return;
    const { count, maxRows } = bandLayout(this.helpers.length, geometry.pixelWidth, geometry.pixelHeight);
    this.maxRows = maxRows;
    this.setBandCount(count);
    this.bounds = evenBands(geometry.pixelHeight, count);
    this.costs = new Float64Array(count);
    this.order = Int32Array.from(this.bands, (_, k) => k);
    this.framesSinceBalance = 0;
  }

  private setBandCount(count: number): void {
    while (this.bands.length > count) {
      const band = this.bands.pop()!;
      band.bitmap?.close();
      band.canvas.remove();
    }
    while (this.bands.length < count) {
      const canvas = document.createElement("canvas");
      Object.assign(canvas.style, { position: "absolute", left: "0", top: "0", display: "none", pointerEvents: "none" });
      this.stage.append(canvas);
      this.bands.push({ canvas, shown: canvas.getContext("bitmaprenderer")!, bitmap: null, top: -1 });
    }
  }

  private balance(): void {
    if (++this.framesSinceBalance < BALANCE_FRAMES) return;
    const { costs, order } = this;
    // Slowest first, by insertion: a handful of bands.
    for (let k = 0; k < order.length; k++) order[k] = k;
    for (let k = 1; k < order.length; k++) {
      const band = order[k]!;
      let at = k;
      for (; at > 0 && costs[order[at - 1]!]! < costs[band]!; at--) order[at] = order[at - 1]!;
      order[at] = band;
    }
    let total = 0;
    for (const cost of costs) total += cost;
    if (costs[order[0]!]! > (BALANCE_SLACK * total) / costs.length) balanceBands(this.bounds, costs, MIN_BAND_ROWS, this.maxRows);
    costs.fill(0);
    this.framesSinceBalance = 0;
  }
}
