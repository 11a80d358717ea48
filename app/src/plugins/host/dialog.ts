// The Core Plugins dialog: one switch per core plugin, checked when the plugin is loaded now.
import { openModal } from "../../ui/modal";
import { h as el } from "../../settings/dom";
import { loadedPlugins, pluginList, setCorePluginEnabled } from "./host";

export function showCorePluginsDialog(folderOpen: boolean): void {
  const core = pluginList.filter((p) => p.core);
  const rows: HTMLElement[] = core.map((plugin) => {
    const box = el("input", "");
    box.type = "checkbox";
    box.setAttribute("data-cp", plugin.id);
    box.checked = loadedPlugins.has(plugin.id);
    box.addEventListener("change", () => void setCorePluginEnabled(plugin.id, box.checked));
    const text = el("span", "pref-text", el("span", "pref-name", plugin.name ?? plugin.id), el("span", "pref-hint", plugin.description ?? ""));
    return el("label", "pref-row", box, text);
  });
  if (rows.length === 0) rows.push(el("div", "modal-note", "No toggleable core plugins."));
  const note = el("div", "modal-note", "Toggling takes effect immediately and is saved to ", el("code", "", ".quorin/core-plugins.json"), " in this vault.");
  if (!folderOpen) note.append(" ", el("b", "", "Open a vault to persist your choice."));
  note.append(" Heavy verticals (Carnatic, AI) always load.");
  openModal("Core Plugins", [el("div", "pref-head", "Enabled features"), ...rows, note]);
}
