// The graph view's force simulation. Every pair of nodes repels, every link pulls its ends toward
// 70 px apart, and a weak pull draws everything to the centre. Positions and velocities live in
// typed arrays so that a frame over a few thousand nodes allocates nothing.

export interface GraphNode {
  id: string;
  label: string;
  kind: string;
  rel: string;
  degree: number;
}

export interface GraphLink {
  source: string;
  target: string;
}

export interface VaultGraph {
  nodes: GraphNode[];
  links: GraphLink[];
}

const GOLDEN_ANGLE = 2.399963;
const REPULSION = 900;
const SPRING_LENGTH = 70;
const SPRING_STRENGTH = 0.02;
const CENTRE_PULL = 0.002;
const DAMPING = 0.86;
const MAX_STEP = 20;
const HIT_MARGIN = 6;
const HIT_LIMIT = 16 * 16;

export function nodeRadius(degree: number): number {
  return 4 + Math.min(9, degree * 1.4);
}

/** Where node `i` starts: on a spiral around the centre, 40 px out for the first node. */
export function spiralPosition(i: number, cx: number, cy: number): { x: number; y: number } {
  const angle = i * GOLDEN_ANGLE;
  const distance = 40 + 8 * Math.sqrt(i);
  return { x: cx + Math.cos(angle) * distance, y: cy + Math.sin(angle) * distance };
}

const clamp = (v: number) => (v < -MAX_STEP ? -MAX_STEP : v > MAX_STEP ? MAX_STEP : v);

/** The factor that turns the offset (dx, dy) between two nodes into their push: (dx / d) × (900 / d²). */
function repulsion(dx: number, dy: number): number {
  let d2 = dx * dx + dy * dy;
  if (d2 === 0) d2 = 0.01;
  return REPULSION / (d2 * Math.sqrt(d2));
}

/**
 * Adds the repulsion of every pair i < j whose first node lies in rows [from, to) to (fx, fy): i
 * gains the push and j loses it. Over rows [0, n) that is every pair once.
 */
export function repelRows(x: Float64Array, y: Float64Array, from: number, to: number, fx: Float64Array, fy: Float64Array): void {
  const n = x.length;
  for (let i = from; i < to; i++) {
    const xi = x[i]!;
    const yi = y[i]!;
    let fxi = 0;
    let fyi = 0;
    for (let j = i + 1; j < n; j++) {
      const dx = xi - x[j]!;
      const dy = yi - y[j]!;
      const s = repulsion(dx, dy);
      const px = dx * s;
      const py = dy * s;
      fxi += px;
      fyi += py;
      fx[j] = fx[j]! - px;
      fy[j] = fy[j]! - py;
    }
    fx[i] = fx[i]! + fxi;
    fy[i] = fy[i]! + fyi;
  }
}

/**
 * Turns repulsion worked out for the positions (sentX, sentY) into that for (x, y), where only a few
 * nodes (the dragged one) differ: each pair with a moved node swaps its old push for its new one.
 */
export function repelMoved(sentX: Float64Array, sentY: Float64Array, x: Float64Array, y: Float64Array, fx: Float64Array, fy: Float64Array): void {
  const n = x.length;
  const moved = (i: number) => x[i] !== sentX[i] || y[i] !== sentY[i];
  for (let m = 0; m < n; m++) {
    if (!moved(m)) continue;
    for (let j = 0; j < n; j++) {
      // A pair of two moved nodes is put right once, from its first node.
      if (j === m || (j < m && moved(j))) continue;
      const ox = sentX[m]! - sentX[j]!;
      const oy = sentY[m]! - sentY[j]!;
      const nx = x[m]! - x[j]!;
      const ny = y[m]! - y[j]!;
      const so = repulsion(ox, oy);
      const sn = repulsion(nx, ny);
      const cx = nx * sn - ox * so;
      const cy = ny * sn - oy * so;
      fx[m] = fx[m]! + cx;
      fy[m] = fy[m]! + cy;
      fx[j] = fx[j]! - cx;
      fy[j] = fy[j]! - cy;
    }
  }
}

/**
 * Splits rows [0, n) into `count` runs that hold about the same number of pairs i < j (row i holds
 * n − 1 − i of them, so the early runs are the short ones). Run k is rows [bounds[k], bounds[k + 1]).
 */
export function pairBlocks(n: number, count: number): Int32Array {
  const bounds = new Int32Array(count + 1);
  const total = (n * (n - 1)) / 2;
  let row = 0;
  let done = 0;
  for (let k = 1; k < count; k++) {
    const goal = (total * k) / count;
    while (row < n && done + (n - 1 - row) / 2 < goal) done += n - 1 - row++;
    bounds[k] = row;
  }
  bounds[count] = n;
  return bounds;
}

export class GraphSim {
  readonly n: number;
  readonly x: Float64Array;
  readonly y: Float64Array;
  readonly vx: Float64Array;
  readonly vy: Float64Array;
  readonly radius: Float64Array;
  /** The two ends of each resolved link, as node indices. */
  readonly linkSource: Int32Array;
  readonly linkTarget: Int32Array;
  /** The node being dragged, or -1. */
  held = -1;

  constructor(readonly nodes: readonly GraphNode[], links: readonly GraphLink[], cx: number, cy: number) {
    const n = nodes.length;
    this.n = n;
    this.x = new Float64Array(n);
    this.y = new Float64Array(n);
    this.vx = new Float64Array(n);
    this.vy = new Float64Array(n);
    this.radius = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      const p = spiralPosition(i, cx, cy);
      this.x[i] = p.x;
      this.y[i] = p.y;
      this.radius[i] = nodeRadius(nodes[i]!.degree);
    }
    const index = new Map<string, number>();
    nodes.forEach((node, i) => index.set(node.id, i));
    const resolved: [number, number][] = [];
    for (const link of links) {
      const s = index.get(link.source);
      const t = index.get(link.target);
      // A link to a node the graph does not hold is left out.
      if (s !== undefined && t !== undefined) resolved.push([s, t]);
    }
    this.linkSource = Int32Array.from(resolved, (l) => l[0]);
    this.linkTarget = Int32Array.from(resolved, (l) => l[1]);
  }

  get linkCount(): number {
    return this.linkSource.length;
  }

  step(cx: number, cy: number): void {
    repelRows(this.x, this.y, 0, this.n, this.vx, this.vy);
    this.pullAndMove(cx, cy);
  }

  /** The rest of a step once every pair's repulsion is in the velocities: springs, centre, damping, moves. */
  pullAndMove(cx: number, cy: number): void {
    const { n, x, y, vx, vy, linkSource, linkTarget } = this;
    for (let l = 0; l < linkSource.length; l++) {
      const s = linkSource[l]!;
      const t = linkTarget[l]!;
      const dx = x[t]! - x[s]!;
      const dy = y[t]! - y[s]!;
      let d = Math.sqrt(dx * dx + dy * dy);
      if (d === 0) d = 0.01;
      const k = ((d - SPRING_LENGTH) * SPRING_STRENGTH) / d;
      vx[s] = vx[s]! + dx * k;
      vy[s] = vy[s]! + dy * k;
      vx[t] = vx[t]! - dx * k;
      vy[t] = vy[t]! - dy * k;
    }
    for (let i = 0; i < n; i++) {
      if (i === this.held) continue;
      const nvx = (vx[i]! + (cx - x[i]!) * CENTRE_PULL) * DAMPING;
      const nvy = (vy[i]! + (cy - y[i]!) * CENTRE_PULL) * DAMPING;
      vx[i] = nvx;
      vy[i] = nvy;
      x[i] = x[i]! + clamp(nvx);
      y[i] = y[i]! + clamp(nvy);
    }
  }

  /** The node under the point: the last one in list order (drawn on top) within its radius plus 6. */
  hitTest(px: number, py: number): number {
    let best = -1;
    let limit = HIT_LIMIT;
    for (let i = 0; i < this.n; i++) {
      const dx = this.x[i]! - px;
      const dy = this.y[i]! - py;
      const d2 = dx * dx + dy * dy;
      const c = this.radius[i]! + HIT_MARGIN;
      const c2 = c * c;
      if (d2 <= c2 && d2 < Math.max(limit, c2)) {
        best = i;
        limit = d2;
      }
    }
    return best;
  }

  moveTo(i: number, px: number, py: number): void {
    this.x[i] = px;
    this.y[i] = py;
    this.vx[i] = 0;
    this.vy[i] = 0;
  }
}
