// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { renderTasksPanel, summariseTasks, tasksPlugin, type TaskEntry } from "../../src/plugins/core/tasks";
import { noteStem, renderBacklinks } from "../../src/plugins/core/backlinks";
import { openTodaysNote, todayText } from "../../src/plugins/core/daily-notes";
import { GraphSim, nodeRadius, spiralPosition, type GraphLink, type GraphNode } from "../../src/plugins/core/graph-sim";
import { GraphPainter, type GraphContext } from "../../src/plugins/core/graph-paint";
import type { PluginApi } from "../../src/plugins/host/types";

const note = (path: string, done: number, total: number, status: string | null = null): TaskEntry => ({
  path,
  rel: path,
  name: path,
  title: path.toUpperCase(),
  status,
  tasksDone: done,
  tasksTotal: total,
});

function fakeApi(over: Partial<PluginApi> = {}): PluginApi {
  return {
    getFiles: () => [],
    getCurrentPath: () => null,
    getVaultRoot: () => "",
    openPath: vi.fn(),
    refreshFiles: vi.fn(),
    setStatus: vi.fn(),
    invoke: vi.fn(async () => []),
    ...over,
  } as unknown as PluginApi;
}

describe("Tasks", () => {
  it("sums every note with tasks and orders the open ones: active first, then most remaining", () => {
    const files = [note("a", 3, 10), note("b", 1, 2), note("none", 0, 0), note("c", 0, 1, "active"), note("d", 4, 4), note("e", 0, 1)];
    const s = summariseTasks(files);
    expect([s.done, s.total, s.percent]).toEqual([8, 18, 44]);
    expect(s.open.map((o) => o.entry.path)).toEqual(["c", "a", "b", "e"]);
    expect(s.open.map((o) => o.percent)).toEqual([0, 30, 50, 0]);
  });

  it.each([
    [[note("a", 3, 10), note("b", 1, 2)], "4 / 12 done", "33%"],
    [[note("a", 1, 8)], "1 / 8 done", "13%"],
    [[note("a", 2, 2), note("b", 5, 5)], "7 / 7 done", "100%"],
  ])("draws the summary of %#", (files, line, percent) => {
    const box = document.createElement("div");
    renderTasksPanel(fakeApi({ getFiles: () => files }), box);
    const [left, right] = box.querySelectorAll(".tk-summary span");
    expect(left!.textContent).toBe(line);
    expect(right!.textContent).toBe(percent);
    expect((box.querySelector(".tk-bar > div") as HTMLElement).style.width).toBe(percent);
  });

  it("says so when there are no tasks, or none left open", () => {
    const box = document.createElement("div");
    renderTasksPanel(fakeApi({ getFiles: () => [note("a", 0, 0)] }), box);
    expect(box.querySelector(".tk-empty")!.textContent).toBe("No tasks in this vault yet.Add - [ ] checkboxes to any note.");
    renderTasksPanel(fakeApi({ getFiles: () => [note("a", 2, 2)] }), box);
    expect(box.querySelector(".tk-empty")!.textContent).toBe("All tasks complete 🎉");
  });

  it("puts note titles in as text and opens a note on a click", () => {
    const files = [{ ...note("/f/x.md", 0, 1, "active"), title: "<b>bold</b>" }];
    const api = fakeApi({ getFiles: () => files });
    const box = document.createElement("div");
    renderTasksPanel(api, box);
    expect(box.querySelector(".tk-title b")).toBeNull();
    expect(box.querySelector(".tk-title")!.textContent).toBe("Active<b>bold</b>");
    expect(box.querySelector(".tk-meta")!.textContent).toBe("1 of 1 remaining");
    box.querySelector<HTMLElement>(".tk-item")!.click();
    expect(api.openPath).toHaveBeenCalledWith("/f/x.md");
  });
  it("redraws on a folder load or a save only while its pane is shown", () => {
    const hooks: ((event: never) => unknown)[] = [];
    const api = fakeApi({
      registerPanel: vi.fn(),
      registerCommand: vi.fn(),
      refreshPanel: vi.fn(),
      onVaultLoad: (fn) => void hooks.push(fn),
      onNoteSave: (fn) => void hooks.push(fn),
    });
    tasksPlugin.register!(api);
    const pane = document.createElement("div");
    pane.id = "pane-tasks";
    pane.className = "side-pane";
    document.body.append(pane);
    for (const hook of hooks) hook({} as never);
    expect(api.refreshPanel).not.toHaveBeenCalled();
    pane.classList.add("active");
    for (const hook of hooks) hook({} as never);
    expect(api.refreshPanel).toHaveBeenCalledTimes(2);
    expect(api.refreshPanel).toHaveBeenCalledWith("tasks");
    pane.remove();
  });
});

describe("Backlinks", () => {
  it.each([
    ["/n/Project.md", "Project"],
    ["C:\\n\\plan.final.md", "plan.final"],
    ["/n/README", "README"],
    ["vault:work/Secret.md", "Secret"],
    ["/n.d/x", "x"],
  ])("stem of %s is %s", (path, stem) => {
    expect(noteStem(path)).toBe(stem);
  });

  it("lists the other notes that mention the stem, without the note itself", async () => {
    const invoke = vi.fn(async () => [
      { path: "/n/Project.md", rel: "Project.md", title: "Project", line: 1, preview: "self", count: 1 },
      { path: "/n/a.md", rel: "a.md", title: "", line: 3, preview: "about <i>project</i>", count: 1 },
    ]);
    const api = fakeApi({ getCurrentPath: () => "/n/Project.md", getVaultRoot: () => "/n", invoke } as Partial<PluginApi>);
    const box = document.createElement("div");
    await renderBacklinks(api, box);
    expect(invoke).toHaveBeenCalledWith("search_vault", { root: "/n", query: "Project" });
    expect(box.querySelector(".bl-head")!.textContent).toBe("1 mention of “Project”");
    expect(box.querySelector(".bl-title")!.textContent).toBe("a");
    expect(box.querySelector(".bl-prev")!.textContent).toBe("about <i>project</i>");
    box.querySelector<HTMLElement>(".bl-item")!.click();
    expect(api.openPath).toHaveBeenCalledWith("/n/a.md", 3);
  });

  it("shows the empty texts without a note and when nothing (or the search) fails", async () => {
    const box = document.createElement("div");
    await renderBacklinks(fakeApi(), box);
    expect(box.textContent).toBe("Open a note to see what links to it.");
    const failing = fakeApi({ getCurrentPath: () => "/n/<x>.md", getVaultRoot: () => "/n", invoke: vi.fn(async () => Promise.reject("boom")) } as Partial<PluginApi>);
    await renderBacklinks(failing, box);
    expect(box.textContent).toBe("No notes mention <x> yet.");
    expect(box.querySelector("b")!.textContent).toBe("<x>");
  });
});

describe("Daily Notes", () => {
  it("dates the note in local time with two-digit month and day", () => {
    expect(todayText(new Date(2026, 0, 5, 23, 59))).toBe("2026-01-05");
  });

  it("creates or opens today's note under Daily", async () => {
    const invoke = vi.fn(async () => "Daily/2026-03-09.md");
    const api = fakeApi({ getVaultRoot: () => "/n", invoke } as Partial<PluginApi>);
    await openTodaysNote(api, new Date(2026, 2, 9));
    expect(invoke).toHaveBeenCalledWith("get_or_create_daily_note", { root: "/n", date: "2026-03-09", folder: "Daily", template: "# 2026-03-09\n\n" });
    expect(api.openPath).toHaveBeenCalledWith("/n/Daily/2026-03-09.md");
    expect(api.setStatus).toHaveBeenLastCalledWith("daily note — 2026-03-09");
    await openTodaysNote(fakeApi({ setStatus: api.setStatus }));
    expect(api.setStatus).toHaveBeenLastCalledWith("Open a vault first to use Daily Notes");
  });
});

describe("graph simulation", () => {
  const node = (id: string, degree = 0, kind = "note"): GraphNode => ({ id, label: id, kind, rel: `${id}.md`, degree });

  it("sizes nodes by degree up to a cap", () => {
    expect([0, 1, 5, 7, 100].map(nodeRadius)).toEqual([4, 5.4, 11, 13, 13]);
  });

  it("lays nodes on a spiral, the first 40 px right of the centre", () => {
    expect(spiralPosition(0, 100, 50)).toEqual({ x: 140, y: 50 });
    const p = spiralPosition(4, 0, 0);
    expect(Math.hypot(p.x, p.y)).toBeCloseTo(56, 10);
    expect(p.x).toBeCloseTo(56 * Math.cos(4 * 2.399963), 10);
    expect(p.y).toBeCloseTo(56 * Math.sin(4 * 2.399963), 10);
  });

  it("hits the last node in list order whose widened circle holds the point", () => {
    const sim = new GraphSim([node("a"), node("b"), node("c", 10)], [], 0, 0);
    sim.moveTo(0, 0, 0);
    sim.moveTo(1, 5, 0);
    sim.moveTo(2, 200, 0);
    expect(sim.hitTest(2, 0)).toBe(1); // inside both, b is drawn on top
    expect(sim.hitTest(-9.9, 0)).toBe(0); // a's radius 4 + 6
    expect(sim.hitTest(-10.1, 0)).toBe(-1);
    expect(sim.hitTest(200 + 18.9, 0)).toBe(2); // c's radius 13 + 6 reaches beyond 16
    expect(sim.hitTest(200 + 19.1, 0)).toBe(-1);
  });

  it("drops links to unknown nodes and draws a lone node to the centre", () => {
    const sim = new GraphSim([node("a"), node("t", 0, "tag")], [{ source: "a", target: "t" }, { source: "a", target: "zz" }], 0, 0);
    expect(sim.linkCount).toBe(1);
    const lone = new GraphSim([node("a")], [], 0, 0);
    for (let i = 0; i < 2000; i++) lone.step(0, 0);
    expect(Math.abs(lone.x[0]!)).toBeLessThan(0.5);
  });

  it("keeps the held node where the pointer put it", () => {
    const sim = new GraphSim([node("a"), node("b")], [{ source: "a", target: "b" }], 0, 0);
    sim.held = 0;
    sim.moveTo(0, 30, 30);
    for (let i = 0; i < 10; i++) sim.step(0, 0);
    expect([sim.x[0], sim.y[0]]).toEqual([30, 30]);
  });

  it("applies one step of the forces as written", () => {
    // Two linked nodes 100 px apart on a line through the centre.
    const sim = new GraphSim([node("a"), node("b")], [{ source: "a", target: "b" }], 0, 0);
    sim.moveTo(0, -50, 0);
    sim.moveTo(1, 50, 0);
    sim.step(0, 0);
    const repel = 900 / 10000;
    const spring = (100 - 70) * 0.02;
    const v = (-repel + spring + 50 * 0.002) * 0.86;
    expect(sim.vx[0]).toBeCloseTo(v, 12);
    expect(sim.x[0]).toBeCloseTo(-50 + v, 12);
    expect(sim.vx[1]).toBeCloseTo(-v, 12);
  });
});

/** One step written out plainly: every ordered pair on its own, then springs, then the centre. */
function plainStep(sim: GraphSim, cx: number, cy: number): void {
  const { n, x, y, vx, vy } = sim;
  const fx = new Float64Array(n);
  const fy = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    for (let j = 0; j < n; j++) {
      if (i === j) continue;
      const dx = x[i]! - x[j]!;
      const dy = y[i]! - y[j]!;
      const d2 = dx * dx + dy * dy || 0.01;
      const d = Math.sqrt(d2);
      fx[i] = fx[i]! + (dx / d) * (900 / d2);
      fy[i] = fy[i]! + (dy / d) * (900 / d2);
    }
  }
  for (let i = 0; i < n; i++) {
    vx[i] = vx[i]! + fx[i]!;
    vy[i] = vy[i]! + fy[i]!;
  }
  for (let l = 0; l < sim.linkCount; l++) {
    const s = sim.linkSource[l]!;
    const t = sim.linkTarget[l]!;
    const dx = x[t]! - x[s]!;
    const dy = y[t]! - y[s]!;
    const d = Math.hypot(dx, dy) || 0.01;
    const k = (d - 70) * 0.02;
    vx[s] = vx[s]! + (dx / d) * k;
    vy[s] = vy[s]! + (dy / d) * k;
    vx[t] = vx[t]! - (dx / d) * k;
    vy[t] = vy[t]! - (dy / d) * k;
  }
  for (let i = 0; i < n; i++) {
    if (i === sim.held) continue;
    vx[i] = (vx[i]! + (cx - x[i]!) * 0.002) * 0.86;
    vy[i] = (vy[i]! + (cy - y[i]!) * 0.002) * 0.86;
    x[i] = x[i]! + Math.max(-20, Math.min(20, vx[i]!));
    y[i] = y[i]! + Math.max(-20, Math.min(20, vy[i]!));
  }
}

describe("graph simulation against the plain form", () => {
  const nodes = Array.from({ length: 60 }, (_, i): GraphNode => ({ id: `n${i}`, label: "", kind: "note", rel: "", degree: 0 }));
  const links: GraphLink[] = Array.from({ length: 90 }, (_, l) => ({ source: `n${l % 60}`, target: `n${(l * 7) % 60}` }));

  // Two nodes on one spot stay together only as long as rounding treats them alike, so that case
  // is compared over one step; the spread-out graph over many.
  it.each([
    ["two linked nodes on one spot", true, 1],
    ["the spiral with a held node", false, 30],
  ])("moves every node as the plain step does: %s", (_, coincident, steps) => {
    const fast = new GraphSim(nodes, links, 300, 200);
    const plain = new GraphSim(nodes, links, 300, 200);
    for (const sim of [fast, plain]) {
      if (coincident) {
        sim.moveTo(5, 0, 0);
        sim.moveTo(35, 0, 0);
      }
      sim.held = 12;
    }
    for (let k = 0; k < steps; k++) {
      fast.step(300, 200);
      plainStep(plain, 300, 200);
    }
    for (let i = 0; i < fast.n; i++) {
      expect(fast.x[i]).toBeCloseTo(plain.x[i]!, 8);
      expect(fast.y[i]).toBeCloseTo(plain.y[i]!, 8);
    }
  });
});

/** A 2D context that writes down what is drawn: fills and texts with the style they got. */
function recordingContext() {
  const drawn: string[] = [];
  const state = { fillStyle: "", strokeStyle: "", globalAlpha: 1, font: "", textAlign: "", textBaseline: "", lineWidth: 1 };
  let path: string[] = [];
  const ctx = {
    ...state,
    clearRect: () => {},
    beginPath: () => (path = []),
    moveTo: (px: number, py: number) => path.push(`M${px},${py}`),
    lineTo: (px: number, py: number) => path.push(`L${px},${py}`),
    arc: (px: number, py: number, r: number) => path.push(`arc ${px},${py},${r}`),
    fill: () => drawn.push(`fill ${ctx.fillStyle} ${path.join(" ")}`),
    stroke: () => drawn.push(`stroke ${ctx.strokeStyle} ${ctx.lineWidth} ${path.join(" ")}`),
    fillText: (text: string, px: number, py: number) => drawn.push(`text ${text} ${px},${py} ${ctx.globalAlpha}`),
    measureText: (text: string) => ({ width: text.length * 10 }),
  };
  return { ctx: ctx as unknown as GraphContext, drawn };
}

describe("graph painter", () => {
  const colours = { note: "note", tag: "tag", label: "ink", link: "line" };
  const node = (id: string, kind: string, degree: number): GraphNode => ({ id, label: id, kind, rel: "", degree });

  it("fills nodes in list order and labels the well-linked and the hovered one last", () => {
    const nodes = [node("a", "note", 3), node("#t", "tag", 5), node("b", "note", 1), node("c", "note", 4)];
    const sim = new GraphSim(nodes, [{ source: "a", target: "#t" }, { source: "a", target: "zz" }], 0, 0);
    [[10, 50], [30, 50], [50, 50], [70, 50]].forEach(([px, py], i) => sim.moveTo(i, px!, py!));
    const { ctx, drawn } = recordingContext();
    new GraphPainter(ctx, sim, colours).paint(2, 200, 100);
    const r = sim.radius;
    expect(drawn).toEqual([
      "stroke line 1 M10,50 L30,50",
      `fill note arc 10,50,${r[0]}`,
      `fill tag arc 30,50,${r[1]}`,
      `fill note arc 50,50,${r[2]}`,
      `fill note arc 70,50,${r[3]}`,
      `stroke ink 2 arc 50,50,${r[2]}`,
      `text a 10,${50 - r[0]! - 4} 0.75`,
      `text #t 30,${50 - r[1]! - 4} 0.75`,
      `text c 70,${50 - r[3]! - 4} 0.75`,
      `text b 50,${50 - r[2]! - 4} 1`,
    ]);
  });

  it("leaves out only what cannot reach the canvas", () => {
    // Each node's label is "wide-label", 100 px wide; radius 4 + 9 = 13 (degree 10).
    const cases: [string, number, number, boolean, boolean][] = [
      // where, x, y, node drawn, label drawn
      ["inside", 100, 100, true, true],
      ["node edge just inside the left side", -12, 100, true, true],
      ["beyond the left side, label half reaching in", -40, 100, false, true],
      ["beyond the left side, label too", -60, 100, false, false],
      ["below the bottom, label reaching up into it", 100, 215, false, true],
      ["below the bottom, label too", 100, 240, false, false],
      ["label above the top, node reaching down into it", 100, -10, true, false],
    ];
    for (const [where, px, py, nodeDrawn, labelDrawn] of cases) {
      const sim = new GraphSim([node("wide-label", "note", 10)], [], 0, 0);
      sim.moveTo(0, px, py);
      const { ctx, drawn } = recordingContext();
      new GraphPainter(ctx, sim, colours).paint(-1, 300, 200);
      expect([where, drawn.some((d) => d.startsWith("fill")), drawn.some((d) => d.startsWith("text"))]).toEqual([where, nodeDrawn, labelDrawn]);
    }
  });
});

