// Backlinks: a panel of the notes that mention the current note's file stem on any line.
import type { PluginApi, PluginDefinition, SearchHit } from "../host/types";
import { clickSideTab } from "./dom";
import { elt } from "../../ui/dom";

/** The file name without its folders and its last extension; a "vault:" path gives its vault-relative stem. */
export function noteStem(path: string): string {
  const rel = path.startsWith("vault:") ? path.slice("vault:".length) : path;
  const name = rel.slice(Math.max(rel.lastIndexOf("/"), rel.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(0, dot);
}

function empty(...content: (string | Node)[]): HTMLElement {
  const node = elt("div", "bl-empty");
  node.append(...content);
  return node;
}

export async function renderBacklinks(api: PluginApi, container: HTMLElement): Promise<void> {
  const path = api.getCurrentPath();
  const root = api.getVaultRoot();
  if (!path || !root) {
    container.replaceChildren(empty("Open a note to see what links to it."));
    return;
  }
  const name = noteStem(path);
  container.replaceChildren(empty("Searching…"));
  let hits: SearchHit[];
  try {
    hits = await api.invoke<SearchHit[]>("search_vault", { root, query: name });
  } catch {
    hits = [];
  }
  hits = hits.filter((hit) => hit.path !== path);
  if (hits.length === 0) {
    container.replaceChildren(empty("No notes mention ", elt("b", undefined, name), " yet."));
    return;
  }
  const head = elt("div", "bl-head", `${hits.length} mention${hits.length === 1 ? "" : "s"} of “${name}”`);
  const items = hits.map((hit) => {
    const item = elt("div", "bl-item");
    item.dataset.path = hit.path;
    item.dataset.line = String(hit.line);
    item.append(elt("div", "bl-title", hit.title || noteStem(hit.path)), elt("div", "bl-prev", hit.preview || ""));
    item.addEventListener("click", () => api.openPath(hit.path, hit.line > 0 ? hit.line : undefined));
    return item;
  });
  container.replaceChildren(head, ...items);
}

const LINK_ICON =
  '<svg viewBox="0 0 24 24" width="17" height="17" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M10 14a4.5 4.5 0 0 0 6.4 0l3.2-3.2a4.5 4.5 0 0 0-6.4-6.4L12 5.6"/>' +
  '<path d="M14 10a4.5 4.5 0 0 0-6.4 0l-3.2 3.2a4.5 4.5 0 0 0 6.4 6.4L12 18.4"/></svg>';

export const backlinksPlugin: PluginDefinition = {
  id: "backlinks",
  name: "Backlinks",
  description: "Sidebar panel of notes that mention the current note.",
  core: true,
  defaultEnabled: true,
  onload(api) {
    api.registerPanel({ id: "backlinks", title: "Backlinks", icon: LINK_ICON, render: (container) => void renderBacklinks(api, container) });
    api.registerCommand({ id: "backlinks.open", title: "Show Backlinks", run: () => clickSideTab("backlinks") });
    api.onNoteOpen(() => api.refreshPanel("backlinks"));
    api.onVaultLoad(() => api.refreshPanel("backlinks"));
  },
};
