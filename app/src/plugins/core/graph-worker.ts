// A helper thread of the graph view. It holds its own copy of the graph; given the positions of a
// step, it works out the repulsion of its share of the node pairs at them and then draws the bands
// of the view it is asked for, handing each back as a bitmap.
import { GraphPainter, type GraphColours, type GraphContext } from "./graph-paint";
import { GraphSim, repelRows } from "./graph-sim";
import type { GraphReply, GraphRequest } from "./graph-workers";

interface WorkerScope {
  onmessage: ((event: MessageEvent<GraphRequest>) => void) | null;
  postMessage(message: GraphReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;

interface Drawing {
  canvas: OffscreenCanvas;
  painter: GraphPainter;
}

let sim: GraphSim | null = null;
let drawing: Drawing | null = null;
let fx = new Float64Array(0);
let fy = new Float64Array(0);

function openDrawing(graphSim: GraphSim, colours: GraphColours): Drawing | null {
  if (typeof OffscreenCanvas !== "function") return null;
  const canvas = new OffscreenCanvas(1, 1);
  if (typeof canvas.transferToImageBitmap !== "function") return null;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  return { canvas, painter: new GraphPainter(ctx as GraphContext, graphSim, colours) };
}

/** Positions arrive as all x then all y. */
function takePositions(target: GraphSim, xy: Float64Array): void {
  const { n, x, y } = target;
  for (let i = 0; i < n; i++) {
    x[i] = xy[i]!;
    y[i] = xy[n + i]!;
  }
}

/** What every band of the current frame shares. */
let frame: Extract<GraphRequest, { kind: "frame" }> | null = null;

scope.onmessage = ({ data }) => {
  if (data.kind === "init") {
    sim = new GraphSim(data.graph.nodes, data.graph.links, 0, 0);
    fx = new Float64Array(sim.n);
    fy = new Float64Array(sim.n);
    drawing = openDrawing(sim, data.colours);
    scope.postMessage({ kind: "ready", ok: drawing !== null }, []);
    return;
  }
  if (!sim || !drawing) return;
  if (data.kind === "frame") {
    const { xy } = data;
    takePositions(sim, xy);
    fx.fill(0);
    fy.fill(0);
    repelRows(sim.x, sim.y, data.from, data.to, fx, fy);
    xy.set(fx);
    xy.set(fy, sim.n);
    frame = data;
    scope.postMessage({ kind: "repulsion", xy }, [xy.buffer]);
    return;
  }
  if (!frame) return;
  const started = performance.now();
  const { canvas, painter } = drawing;
  if (canvas.width !== frame.pixelWidth || canvas.height !== data.pixelRows) {
    canvas.width = frame.pixelWidth;
    canvas.height = data.pixelRows;
  }
  painter.paintBand(frame.hovered, frame.ratio, data.pixelTop, frame.width, data.bottom, data.top);
  const bitmap = canvas.transferToImageBitmap();
  scope.postMessage({ kind: "band", band: data.band, bitmap, ms: performance.now() - started }, [bitmap]);
};
