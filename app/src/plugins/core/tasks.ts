// Tasks: one panel summing the GFM checkboxes of every note in the folder, with the notes that
// still have open tasks, active notes first.
import type { NoteEntry, PluginApi, PluginDefinition } from "../host/types";
import { clickSideTab, isPaneShown } from "./dom";
import { elt } from "../../ui/dom";

export interface TaskEntry extends NoteEntry {
  status?: string | null;
  tasksDone?: number;
  tasksTotal?: number;
}

export interface OpenTaskNote {
  entry: TaskEntry;
  done: number;
  total: number;
  remaining: number;
  percent: number;
  active: boolean;
}

export interface TaskSummary {
  done: number;
  total: number;
  percent: number;
  open: OpenTaskNote[];
}

/** done of total as a whole percent, halves rounded up; 0 for nothing. */
export function percentOf(done: number, total: number): number {
  return total > 0 ? Math.floor((done / total) * 100 + 0.5) : 0;
}

export function summariseTasks(files: readonly TaskEntry[]): TaskSummary {
  let done = 0;
  let total = 0;
  const open: OpenTaskNote[] = [];
  for (const entry of files) {
    const t = entry.tasksTotal ?? 0;
    if (!(t > 0)) continue;
    const d = entry.tasksDone ?? 0;
    total += t;
    done += d;
    if (d < t) open.push({ entry, done: d, total: t, remaining: t - d, percent: percentOf(d, t), active: entry.status === "active" });
  }
  // Array.prototype.sort is stable: ties keep the file list's order.
  open.sort((a, b) => Number(b.active) - Number(a.active) || b.remaining - a.remaining);
  return { done, total, percent: percentOf(done, total), open };
}

function bar(cls: string, percent: number): HTMLElement {
  const outer = elt("div", cls);
  const fill = elt("div");
  fill.style.width = `${percent}%`;
  outer.append(fill);
  return outer;
}

export function renderTasksPanel(api: PluginApi, container: HTMLElement): void {
  const summary = summariseTasks(api.getFiles() as TaskEntry[]);
  if (summary.total === 0) {
    const empty = elt("div", "tk-empty", "No tasks in this vault yet.");
    empty.append(document.createElement("br"), "Add ", elt("code", undefined, "- [ ]"), " checkboxes to any note.");
    container.replaceChildren(empty);
    return;
  }
  const wrap = elt("div", "tk-wrap");
  const line = elt("div", "tk-summary");
  line.append(elt("span", undefined, `${summary.done} / ${summary.total} done`), elt("span", undefined, `${summary.percent}%`));
  wrap.append(line, bar("tk-bar", summary.percent));
  const items = summary.open.map((note) => {
    const item = elt("div", "tk-item");
    item.dataset.path = note.entry.path;
    const title = elt("div", "tk-title");
    if (note.active) title.append(elt("span", "tk-badge", "Active"));
    title.append(elt("span", undefined, note.entry.title));
    item.append(title, elt("div", "tk-meta", `${note.remaining} of ${note.total} remaining`), bar("tk-mini", note.percent));
    item.addEventListener("click", () => api.openPath(note.entry.path));
    return item;
  });
  container.replaceChildren(wrap, ...(items.length > 0 ? items : [elt("div", "tk-empty", "All tasks complete 🎉")]));
}

const CHECKLIST_ICON =
  '<svg viewBox="0 0 24 24" width="17" height="17" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">' +
  '<rect x="3" y="4" width="6" height="6" rx="1.2"/><path d="M4.5 7l1.2 1.2L8 5.8"/><rect x="3" y="14" width="6" height="6" rx="1.2"/>' +
  '<path d="M12 6h9M12 12h9M12 18h9"/></svg>';

export const tasksPlugin: PluginDefinition = {
  id: "tasks",
  name: "Tasks",
  description: "Vault-wide task-progress panel from GFM checkboxes.",
  core: true,
  defaultEnabled: true,
  register(api) {
    api.registerPanel({ id: "tasks", title: "Tasks", icon: CHECKLIST_ICON, render: (container) => renderTasksPanel(api, container) });
    api.registerCommand({ id: "tasks.open", title: "Show Tasks", run: () => clickSideTab("tasks") });
    // A hidden panel is left as it is: showing its tab draws it from the file list of that moment.
    const refreshIfShown = () => {
      if (isPaneShown("tasks")) api.refreshPanel("tasks");
    };
    api.onVaultLoad(refreshIfShown);
    api.onNoteSave(refreshIfShown);
  },
};

