// Graph View: a full-window, force-directed drawing of the folder's notes, their [[links]] and
// their #tags. The view keeps nothing once closed; the next opening starts from the spiral again.
import type { PluginApi, PluginDefinition } from "../host/types";
import { errorText } from "../../documents/state";
import { GraphSim, type VaultGraph } from "./graph-sim";

interface Colours {
  note: string;
  tag: string;
  label: string;
  link: string;
}

function cssValue(name: string, fallback: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || fallback;
}

function readColours(): Colours {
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

function buildOverlay(graph: VaultGraph, linkCount: number): { overlay: HTMLElement; canvas: HTMLCanvasElement; close: HTMLButtonElement } {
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
  const canvas = styled("canvas", { flex: "1", minHeight: "0", width: "100%", display: "block", cursor: "grab" });
  canvas.className = "gv-canvas";
  overlay.append(head, canvas);
  return { overlay, canvas, close };
}

/** Room around the canvas within which a node or its label may still show. */
const LABEL_MARGIN = 200;

function onCanvas(px: number, py: number, margin: number, width: number, height: number): boolean {
  return px > -margin && py > -margin && px < width + margin && py < height + margin;
}

function draw(ctx: CanvasRenderingContext2D, sim: GraphSim, colours: Colours, hovered: number, width: number, height: number): void {
  const { x, y, radius, nodes } = sim;
  ctx.clearRect(0, 0, width, height);
  ctx.globalAlpha = 0.55;
  ctx.strokeStyle = colours.link;
  ctx.lineWidth = 1;
  // Links wholly beside the canvas are skipped; so are nodes and labels well outside it.
  ctx.beginPath();
  for (let l = 0; l < sim.linkCount; l++) {
    const s = sim.linkSource[l]!;
    const t = sim.linkTarget[l]!;
    const xs = x[s]!;
    const ys = y[s]!;
    const xt = x[t]!;
    const yt = y[t]!;
    if ((xs < 0 && xt < 0) || (ys < 0 && yt < 0) || (xs > width && xt > width) || (ys > height && yt > height)) continue;
    ctx.moveTo(xs, ys);
    ctx.lineTo(xt, yt);
  }
  ctx.stroke();
  ctx.globalAlpha = 1;
  // One path per colour keeps the fill calls to two however many nodes there are.
  for (const tagPass of [false, true]) {
    ctx.fillStyle = tagPass ? colours.tag : colours.note;
    ctx.beginPath();
    for (let i = 0; i < sim.n; i++) {
      if ((nodes[i]!.kind === "tag") !== tagPass || !onCanvas(x[i]!, y[i]!, LABEL_MARGIN, width, height)) continue;
      ctx.moveTo(x[i]! + radius[i]!, y[i]!);
      ctx.arc(x[i]!, y[i]!, radius[i]!, 0, Math.PI * 2);
    }
    ctx.fill();
  }
  if (hovered >= 0) {
    ctx.strokeStyle = colours.label;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(x[hovered]!, y[hovered]!, radius[hovered]!, 0, Math.PI * 2);
    ctx.stroke();
  }
  ctx.font = "11px ui-sans-serif, system-ui, sans-serif";
  ctx.textAlign = "center";
  ctx.textBaseline = "bottom";
  ctx.fillStyle = colours.label;
  ctx.globalAlpha = 0.75;
  for (let i = 0; i < sim.n; i++) {
    if (i === hovered || nodes[i]!.degree < 3 || !onCanvas(x[i]!, y[i]!, LABEL_MARGIN, width, height)) continue;
    ctx.fillText(nodes[i]!.label, x[i]!, y[i]! - radius[i]! - 4);
  }
  ctx.globalAlpha = 1;
  if (hovered >= 0) ctx.fillText(nodes[hovered]!.label, x[hovered]!, y[hovered]! - radius[hovered]! - 4);
}

/** Shows the graph over the whole window until Close, Escape or the opening of a note. */
export function showGraph(api: PluginApi, root: string, graph: VaultGraph): () => void {
  const width = () => canvas.clientWidth;
  const height = () => canvas.clientHeight;
  const sim = new GraphSim(graph.nodes, graph.links, 0, 0);
  const { overlay, canvas, close } = buildOverlay(graph, sim.linkCount);
  document.body.append(overlay);
  const ctx = canvas.getContext("2d");
  const colours = readColours();

  const resize = () => {
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    canvas.width = Math.max(1, Math.round(width() * ratio));
    canvas.height = Math.max(1, Math.round(height() * ratio));
    ctx?.setTransform(ratio, 0, 0, ratio, 0, 0);
  };
  resize();
  // The spiral is laid around the centre of the canvas as it is shown.
  for (let i = 0; i < sim.n; i++) sim.moveTo(i, sim.x[i]! + width() / 2, sim.y[i]! + height() / 2);

  let hovered = -1;
  let moved = false;
  let frame = 0;
  let open = true;

  const pointer = (event: MouseEvent) => {
    const box = canvas.getBoundingClientRect();
    return { px: event.clientX - box.left, py: event.clientY - box.top };
  };
  const onMove = (event: MouseEvent) => {
    const { px, py } = pointer(event);
    if (sim.held >= 0) {
      moved = true;
      sim.moveTo(sim.held, px, py);
      return;
    }
    hovered = sim.hitTest(px, py);
    canvas.style.cursor = hovered >= 0 ? "pointer" : "grab";
  };
  const onDown = (event: MouseEvent) => {
    const { px, py } = pointer(event);
    sim.held = sim.hitTest(px, py);
    moved = false;
  };
  const onUp = () => {
    sim.held = -1;
  };
  const onClick = (event: MouseEvent) => {
    if (moved) return;
    const { px, py } = pointer(event);
    const i = sim.hitTest(px, py);
    const node = i >= 0 ? sim.nodes[i]! : null;
    if (!node || node.kind !== "note" || !node.rel) return;
    api.openPath(`${root}/${node.rel}`);
    shut();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    // The graph answers this Escape alone: focus mode and the other steps of the page keep their state.
    event.preventDefault();
    event.stopPropagation();
    shut();
  };
  const tick = () => {
    if (!open) return;
    sim.step(width() / 2, height() / 2);
    if (ctx) draw(ctx, sim, colours, hovered, width(), height());
    frame = requestAnimationFrame(tick);
  };
  function shut(): void {
    if (!open) return;
    open = false;
    cancelAnimationFrame(frame);
    window.removeEventListener("resize", resize);
    window.removeEventListener("mouseup", onUp);
    document.removeEventListener("keydown", onKey, true);
    overlay.remove();
  }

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
