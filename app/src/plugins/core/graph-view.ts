// Graph View: a full-window, force-directed drawing of the folder's notes, their [[links]] and
// their #tags. The view keeps nothing once closed; the next opening starts from the spiral again.
import type { PluginApi, PluginDefinition } from "../host/types";
import { errorText } from "../../platform/error-text";
import { GraphPainter, type GraphColours, type GraphContext } from "./graph-paint";
import { GraphSim, type VaultGraph } from "./graph-sim";
import { GraphWorkers } from "./graph-workers";

function cssValue(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

function readColours(): GraphColours {
  return {
    note: cssValue("--accent", "#b45309"),
    tag: cssValue("--muted", "#888"),
    label: cssValue("--fg", "#111"),
    link: cssValue("--border", "#ccc"),
  };
}

function styled<K extends keyof HTMLElementTagNameMap>(tag: K, style: Partial<CSSStyleDeclaration>, text?: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  Object.assign(node.style, style);
  if (text !== undefined) node.textContent = text;
  return node;
}

function buildOverlay(graph: VaultGraph, linkCount: number): { overlay: HTMLElement; stage: HTMLElement; canvas: HTMLCanvasElement; close: HTMLButtonElement } {
  const overlay = styled("div", {
    position: "fixed",
    inset: "0",
    zIndex: "80",
    background: "var(--bg)",
    display: "flex",
    flexDirection: "column",
  });
  overlay.className = "gv-overlay";
  const head = styled("div", {
    display: "flex",
    alignItems: "center",
    gap: "10px",
    padding: "8px 12px",
    borderBottom: "1px solid var(--border)",
    fontFamily: "var(--sans)",
  });
  const notes = graph.nodes.filter((n) => n.kind === "note").length;
  const tags = graph.nodes.filter((n) => n.kind === "tag").length;
  const title = styled("span", { fontWeight: "700", fontSize: "13px" }, "Knowledge graph");
  const counts = styled("span", { fontSize: "11.5px", color: "var(--muted)" }, `${notes} notes · ${tags} tags · ${linkCount} links`);
  const spacer = styled("span", { flex: "1" });
  const close = styled(
    "button",
    {
      fontSize: "12px",
      padding: "5px 12px",
      border: "1px solid var(--border)",
      borderRadius: "7px",
      background: "var(--surface)",
      color: "var(--fg)",
      cursor: "pointer",
    },
    "Close",
  );
  close.className = "gv-close";
  close.type = "button";
  head.append(title, counts, spacer, close);
  // The canvas takes the pointer; bands drawn by helper threads, if any, lie over it.
  const stage = styled("div", { flex: "1", minHeight: "0", position: "relative", overflow: "hidden" });
  const canvas = styled("canvas", { position: "absolute", inset: "0", width: "100%", height: "100%", display: "block", cursor: "grab" });
  canvas.className = "gv-canvas";
  stage.append(canvas);
  overlay.append(head, stage);
  return { overlay, stage, canvas, close };
}

/**
 * Where the frames are drawn. A canvas of the page is rasterised within the page's own frame
 * update; the same drawing handed over from an offscreen surface reaches the screen in about half
 * the time, and the page behind the overlay is not revisited on every frame.
 */
function drawingSurface(canvas: HTMLCanvasElement): HTMLCanvasElement | OffscreenCanvas {
  const offscreen2d = typeof canvas.transferControlToOffscreen === "function" && typeof OffscreenCanvasRenderingContext2D === "function";
  return offscreen2d ? canvas.transferControlToOffscreen() : canvas;
}

/** Helper threads for the force step and the drawing: the cores left once the page and the rest of the machine have one each. */
function helperCount(): number {
  return Math.min(6, Math.max(2, (navigator.hardwareConcurrency || 4) - 2));
}

/** Shows the graph over the whole window until Close, Escape or the opening of a note. */
export function showGraph(api: PluginApi, root: string, graph: VaultGraph): () => void {
  const width = () => canvas.clientWidth;
  const height = () => canvas.clientHeight;
  const sim = new GraphSim(graph.nodes, graph.links, 0, 0);
  const { overlay, stage, canvas, close } = buildOverlay(graph, sim.linkCount);
  document.body.append(overlay);
  const surface = drawingSurface(canvas);
  const ctx = surface.getContext("2d") as GraphContext | null;
  const colours = readColours();
  const painter = ctx ? new GraphPainter(ctx, sim, colours) : null;
  let ratio = 1;

  const resize = () => {
    ratio = Math.min(2, window.devicePixelRatio || 1);
    surface.width = Math.max(1, Math.round(width() * ratio));
    surface.height = Math.max(1, Math.round(height() * ratio));
    ctx?.setTransform(ratio, 0, 0, ratio, 0, 0);
  };
  resize();
  // The spiral is laid around the centre of the canvas as it is shown.
  for (let i = 0; i < sim.n; i++) sim.moveTo(i, sim.x[i]! + width() / 2, sim.y[i]! + height() / 2);

  let hovered = -1;
  let moved = false;
  let frame = 0;
  let open = true;
  let framesShown = 0;

  // Until the helpers are ready, and for good where there are none, each frame is worked out and
  // drawn here on the canvas. With them, a frame is worked out elsewhere while the page stays
  // free; pointer input that arrives meanwhile waits for the frame to be shown, so that it acts on
  // the positions on screen, as it does between two frames drawn here.
  let helpers: GraphWorkers | null = null;
  let parallel = false;
  let busy = false;
  let stepUnshown = false;
  let canvasDrawn = false;
  let displayFrameSince = false;
  const waitingInput: (() => void)[] = [];

  // The count of frames shown stays on the overlay, where a benchmark can read it.
  const frameShown = () => {
    framesShown++;
    overlay.dataset.frames = String(framesShown);
  };
  const input = (handle: () => void) => {
    if (busy) waitingInput.push(handle);
    else handle();
  };
  const runWaitingInput = () => {
    for (const handle of waitingInput.splice(0)) handle();
  };

  const pointer = (event: MouseEvent) => {
    const box = canvas.getBoundingClientRect();
    return { px: event.clientX - box.left, py: event.clientY - box.top };
  };
  const onMove = (event: MouseEvent) => {
    const { px, py } = pointer(event);
    input(() => {
      if (sim.held >= 0) {
        moved = true;
        sim.moveTo(sim.held, px, py);
        return;
      }
      hovered = sim.hitTest(px, py);
      canvas.style.cursor = hovered >= 0 ? "pointer" : "grab";
    });
  };
  const onDown = (event: MouseEvent) => {
    const { px, py } = pointer(event);
    input(() => {
      sim.held = sim.hitTest(px, py);
      moved = false;
    });
  };
  const onUp = () => {
    input(() => {
      sim.held = -1;
    });
  };
  const onClick = (event: MouseEvent) => {
    const { px, py } = pointer(event);
    input(() => {
      if (moved || !open) return;
      const i = sim.hitTest(px, py);
      const node = i >= 0 ? sim.nodes[i]! : null;
      if (!node || node.kind !== "note" || !node.rel) return;
      api.openPath(`${root}/${node.rel}`);
      shut();
    });
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    // The graph answers this Escape alone: focus mode and the other steps of the page keep their state.
    event.preventDefault();
    event.stopPropagation();
    shut();
  };

  const geometry = () => ({ width: width(), height: height(), ratio, pixelWidth: surface.width, pixelHeight: surface.height });
  const drawHere = () => {
    if (!stepUnshown) sim.step(width() / 2, height() / 2);
    stepUnshown = false;
    painter?.paint(hovered, width(), height());
    canvasDrawn = true;
    frameShown();
  };
  const drawElsewhere = (workers: GraphWorkers) => {
    busy = true;
    displayFrameSince = false;
    workers.step(width() / 2, height() / 2);
    stepUnshown = true;
    workers.draw(hovered, geometry(), () => {
      // The canvas is emptied in the same task that shows the bands, so no frame shows neither.
      if (canvasDrawn) ctx?.clearRect(0, 0, width(), height());
      canvasDrawn = false;
      workers.present();
      stepUnshown = false;
      busy = false;
      frameShown();
      runWaitingInput();
      if (open && displayFrameSince) drawElsewhere(workers);
    });
  };
  const tick = () => {
    if (!open) return;
    displayFrameSince = true;
    if (!parallel) drawHere();
    else if (!busy && helpers) drawElsewhere(helpers);
    frame = requestAnimationFrame(tick);
  };
  const dropHelpers = () => {
    helpers?.close();
    helpers = null;
    parallel = false;
    busy = false;
    runWaitingInput();
  };
  function shut(): void {
    if (!open) return;
    open = false;
    cancelAnimationFrame(frame);
    helpers?.close();
    window.removeEventListener("resize", resize);
    window.removeEventListener("mouseup", onUp);
    document.removeEventListener("keydown", onKey, true);
    overlay.remove();
  }

  helpers = GraphWorkers.open(stage, sim, graph, colours, helperCount(), dropHelpers);
  void helpers?.ready.then((ok) => {
    if (!ok) dropHelpers();
    else if (helpers) parallel = true;
  });

  canvas.addEventListener("mousemove", onMove);
  canvas.addEventListener("mousedown", onDown);
  canvas.addEventListener("click", onClick);
  window.addEventListener("mouseup", onUp);
  window.addEventListener("resize", resize);
  document.addEventListener("keydown", onKey, true);
  close.addEventListener("click", shut);
  frame = requestAnimationFrame(tick);
  return shut;
}

export async function openGraphView(api: PluginApi): Promise<void> {
  const root = api.getVaultRoot();
  if (!root) {
    api.setStatus("Open a vault first to see its graph.");
    return;
  }
  api.setStatus("building graph…");
  let graph: VaultGraph;
  try {
    graph = await api.invoke<VaultGraph>("get_vault_graph", { root });
  } catch (error) {
    api.setStatus(`graph error: ${errorText(error)}`);
    return;
  }
  api.setStatus("");
  if (graph.nodes.length === 0) {
    api.setStatus("No notes to graph yet.");
    return;
  }
  showGraph(api, root, graph);
}

export const graphViewPlugin: PluginDefinition = {
  id: "graph-view",
  name: "Graph View",
  description: "Force-directed graph of notes, [[links]] and #tags.",
  core: true,
  defaultEnabled: true,
  onload(api) {
    api.registerCommand({ id: "graph.open", title: "Open knowledge graph", run: () => openGraphView(api) });
  },
};
