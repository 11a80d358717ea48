// Drawing one frame of the graph view. Software canvases pay per pixel and per path edge, so each
// layer skips what cannot reach the canvas, and nothing here allocates once the painter exists.
import type { GraphSim } from "./graph-sim";

export interface GraphColours {
  note: string;
  tag: string;
  label: string;
  link: string;
}

export type GraphContext = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

const LABEL_FONT = "11px ui-sans-serif, system-ui, sans-serif";
/** Labels are shown for the hovered node and for every node with at least this many links. */
const LABEL_MIN_DEGREE = 3;
const LABEL_GAP = 4;
/** How far an 11 px label's ink may reach past its box, with room to spare for tall scripts. */
const LABEL_ASCENT = 20;
const LABEL_DESCENT = 4;
const LABEL_OVERHANG = 2;
const LINK_ALPHA = 0.55;
const LABEL_ALPHA = 0.75;
const FULL_TURN = Math.PI * 2;

export class GraphPainter {
  private readonly isTag: Uint8Array;
  private readonly labelled: Uint8Array;
  /** Half of each label's drawn width, measured once: culling labels needs it every frame. */
  private readonly labelHalfWidth: Float64Array;

  constructor(
    private readonly ctx: GraphContext,
    private readonly sim: GraphSim,
    private readonly colours: GraphColours,
  ) {
    const { nodes } = sim;
    this.isTag = Uint8Array.from(nodes, (node) => (node.kind === "tag" ? 1 : 0));
    this.labelled = Uint8Array.from(nodes, (node) => (node.degree >= LABEL_MIN_DEGREE ? 1 : 0));
    ctx.font = LABEL_FONT;
    this.labelHalfWidth = Float64Array.from(nodes, (node) => ctx.measureText(node.label).width / 2);
  }

  /**
   * Draws what falls in the rows from `top` to `bottom` (all of it by default): a band of the view
   * drawn this way holds the same pixels as that band of the whole drawing.
   */
  paint(hovered: number, width: number, bottom: number, top = 0): void {
    this.ctx.clearRect(0, top, width, bottom - top);
    this.paintLinks(width, bottom, top);
    this.paintNodes(hovered, width, bottom, top);
    this.paintLabels(hovered, width, bottom, top);
  }

  /**
   * Draws the rows from `top` to `bottom` into a canvas that holds just them, the first of them at
   * device row `pixelTop` of the whole view.
   */
  paintBand(hovered: number, ratio: number, pixelTop: number, width: number, bottom: number, top: number): void {
    this.ctx.setTransform(ratio, 0, 0, ratio, 0, -pixelTop);
    this.paint(hovered, width, bottom, top);
  }

  /** All links as one path and one stroke; a link with both ends beyond one edge is left out. */
  paintLinks(width: number, bottom: number, top = 0): void {
    const { ctx, sim } = this;
    const { x, y, linkSource, linkTarget } = sim;
    ctx.globalAlpha = LINK_ALPHA;
    ctx.strokeStyle = this.colours.link;
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let l = 0; l < linkSource.length; l++) {
      const s = linkSource[l]!;
      const t = linkTarget[l]!;
      const xs = x[s]!;
      const ys = y[s]!;
      const xt = x[t]!;
      const yt = y[t]!;
      if ((xs < 0 && xt < 0) || (ys < top && yt < top) || (xs > width && xt > width) || (ys > bottom && yt > bottom)) continue;
      ctx.moveTo(xs, ys);
      ctx.lineTo(xt, yt);
    }
    ctx.stroke();
    ctx.globalAlpha = 1;
  }

  /**
   * Each node is filled on its own, in list order, so that the node drawn on top is the one the hit
   * test picks. Small separate fills also rasterise faster than one path holding every circle.
   */
  paintNodes(hovered: number, width: number, bottom: number, top = 0): void {
    const { ctx, sim, isTag, colours } = this;
    const { x, y, radius } = sim;
    let tagFill = -1;
    for (let i = 0; i < sim.n; i++) {
      const r = radius[i]!;
      const xi = x[i]!;
      const yi = y[i]!;
      if (xi + r < 0 || yi + r < top || xi - r > width || yi - r > bottom) continue;
      if (isTag[i] !== tagFill) {
        tagFill = isTag[i]!;
        ctx.fillStyle = tagFill ? colours.tag : colours.note;
      }
      ctx.beginPath();
      ctx.arc(xi, yi, r, 0, FULL_TURN);
      ctx.fill();
    }
    if (hovered >= 0) {
      ctx.strokeStyle = colours.label;
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.arc(x[hovered]!, y[hovered]!, radius[hovered]!, 0, FULL_TURN);
      ctx.stroke();
    }
  }

  paintLabels(hovered: number, width: number, bottom: number, top = 0): void {
    const { ctx, sim, labelled } = this;
    ctx.font = LABEL_FONT;
    ctx.textAlign = "center";
    ctx.textBaseline = "bottom";
    ctx.fillStyle = this.colours.label;
    ctx.globalAlpha = LABEL_ALPHA;
    for (let i = 0; i < sim.n; i++) {
      if (labelled[i] && i !== hovered) this.paintLabel(i, width, bottom, top);
    }
    ctx.globalAlpha = 1;
    if (hovered >= 0) this.paintLabel(hovered, width, bottom, top);
  }

  private paintLabel(i: number, width: number, bottom: number, top: number): void {
    const { x, y, radius } = this.sim;
    const half = this.labelHalfWidth[i]! + LABEL_OVERHANG;
    const lx = x[i]!;
    const baseline = y[i]! - radius[i]! - LABEL_GAP;
    if (lx + half < 0 || lx - half > width || baseline + LABEL_DESCENT < top || baseline - LABEL_ASCENT > bottom) return;
    this.ctx.fillText(this.sim.nodes[i]!.label, lx, baseline);
  }
}
