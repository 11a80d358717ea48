// The Core Plugins dialog: one switch per core plugin, checked when the plugin is loaded now.
import { openModal } from "../../ui/modal";
import { elt } from "../../ui/dom";
import { loadedPlugins, pluginList, setCorePluginEnabled } from "./host";

export function showCorePluginsDialog(folderOpen: boolean): void {
  const core = pluginList.filter((p) => p.core);
  const rows: HTMLElement[] = core.map((plugin) => {
    const box = elt("input", "");
    box.type = "checkbox";
    box.setAttribute("data-cp", plugin.id);
    box.checked = loadedPlugins.has(plugin.id);
    box.addEventListener("change", () => void setCorePluginEnabled(plugin.id, box.checked));
    const text = elt("span", "pref-text", elt("span", "pref-name", plugin.name ?? plugin.id), elt("span", "pref-hint", plugin.description ?? ""));
    return elt("label", "pref-row", box, text);
  });
  if (rows.length === 0) rows.push(elt("div", "modal-note", "No toggleable core plugins."));
  const note = elt("div", "modal-note", "Toggling takes effect immediately and is saved to ", elt("code", "", ".quorin/core-plugins.json"), " in this vault.");
  if (!folderOpen) note.append(" ", elt("b", "", "Open a vault to persist your choice."));
  note.append(" Heavy verticals (Carnatic, AI) always load.");
  openModal("Core Plugins", [elt("div", "pref-head", "Enabled features"), ...rows, note]);
}
