// @vitest-environment jsdom
// The preferences, Help and Core Plugins dialogs in the page's modal.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { lookUpPage } from "../../src/ui/page";
import { showHelp, showPreferences } from "../../src/settings/dialogs";
import { applyKeymap } from "../../src/settings/keys";
import { configSources } from "../../src/settings/config";
import { prefsTarget } from "../../src/settings/folder-settings";
import { currentPrefs, setCurrentPrefs } from "../../src/editor/prefs";
import { showCorePluginsDialog } from "../../src/plugins/host/dialog";
import { loadedPlugins, pluginList } from "../../src/plugins/host/host";

const SKELETON = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");
const body = () => document.getElementById("modalBody")!;

beforeEach(() => {
  document.documentElement.innerHTML = SKELETON.replace(/^[\s\S]*?<html[^>]*>/, "").replace(/<\/html>[\s\S]*$/, "");
  lookUpPage();
  setCurrentPrefs({});
  applyKeymap({});
});

describe("preferences", () => {
  it("shows the theme in use, stores changes at once and saves each one", () => {
    const sent: unknown[] = [];
    configSources.folderRoot = () => "/f";
    configSources.invoke = async (_c, args) => sent.push(args);
    const apply = vi.fn();
    prefsTarget.apply = apply;
    document.documentElement.setAttribute("data-theme", "dark");
    showPreferences();
    expect(document.getElementById("modalTitle")!.textContent).toBe("Editor Preferences");
    expect((body().querySelector("[data-sel=theme]") as HTMLSelectElement).value).toBe("dark");

    const box = body().querySelector<HTMLInputElement>("[data-toggle=lineNumbers]")!;
    box.click();
    expect(currentPrefs.lineNumbers).toBe(true);

    const size = body().querySelector<HTMLInputElement>("[data-num=fontSize]")!;
    for (const [typed, stored] of [["40", 32], ["", 16]] as const) {
      size.value = typed;
      size.dispatchEvent(new Event("change"));
      expect([size.value, currentPrefs.fontSize]).toEqual([String(stored), stored]);
    }
    expect(apply).toHaveBeenCalledTimes(3);
    expect(sent).toHaveLength(3);
    expect(sent[0]).toMatchObject({ root: "/f", config: { editor: { lineNumbers: true, theme: "dark" } } });
  });

  it("lists the key actions with their bound combinations, defaults where rebound away", () => {
    applyKeymap({ "file.save": "Mod-p" });
    showPreferences();
    const rows = [...body().querySelectorAll(".key-row")].map((r) => r.textContent);
    expect(rows).toContain("Quick-open fileCtrl+P");
    expect(rows).toContain("SaveCtrl+P");
    expect(rows[0]).toBe("Command paletteCtrl+⇧P");
  });
});

it("Help shows the save combination the folder bound", () => {
  applyKeymap({ "file.save": "Mod-Shift-<b>" });
  showHelp();
  const item = body().querySelectorAll(".help-body li")[1]!;
  expect(item.querySelector("kbd")!.textContent).toBe("Ctrl+⇧<b>");
  expect(item.querySelector("kbd b")).toBeNull();
});

it("Core Plugins lists core plugins checked when loaded and asks for a folder when none is open", () => {
  pluginList.push({ id: "tasks", name: "Tasks", core: true }, { id: "graph-view", core: true, description: "Graph" }, { id: "ai" });
  loadedPlugins.set("tasks", { id: "tasks" } as never);
  showCorePluginsDialog(false);
  const boxes = [...body().querySelectorAll<HTMLInputElement>("[data-cp]")];
  expect(boxes.map((b) => [b.getAttribute("data-cp"), b.checked])).toEqual([["tasks", true], ["graph-view", false]]);
  expect(body().querySelectorAll(".pref-name")[1]!.textContent).toBe("graph-view");
  expect(body().querySelector(".modal-note")!.textContent).toContain("Open a vault to persist your choice.");
  showCorePluginsDialog(true);
  expect(body().querySelector(".modal-note")!.textContent).not.toContain("Open a vault");
  loadedPlugins.clear();
  pluginList.length = 0;
});
