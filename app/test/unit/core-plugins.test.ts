// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { renderTasksPanel, summariseTasks, type TaskEntry } from "../../src/plugins/core/tasks";
import { noteStem, renderBacklinks } from "../../src/plugins/core/backlinks";
import { openTodaysNote, todayText } from "../../src/plugins/core/daily-notes";
import { GraphSim, nodeRadius, spiralPosition, type GraphNode } from "../../src/plugins/core/graph-sim";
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
