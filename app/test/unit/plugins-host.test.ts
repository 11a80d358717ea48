// @vitest-environment jsdom
// The plugin host: a load then an unload leaves nothing behind, core-plugin states, failures.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { EditorView } from "@codemirror/view";
import { EditorState } from "@codemirror/state";
import {
  applyCorePluginStates,
  isCorePluginEnabled,
  loadPlugin,
  loadedPlugins,
  pluginList,
  runCommand,
  setCorePluginEnabled,
  setHostPage,
  unloadPlugin,
  type HostPage,
} from "../../src/plugins/host/host";
import { registries } from "../../src/plugins/host/registries";
import type { PluginApi, PluginDefinition } from "../../src/plugins/host/types";
import { activateSideTab, wireSideTabs } from "../../src/ui/layout";
import { lookUpPage } from "../../src/ui/page";

const native = { files: new Map<string, string>(), writes: [] as { path: string; contents: string }[] };
let root: string | null = null;
let status = "";
const slots: unknown[][] = [];

// jsdom measures no text; the editor only needs the calls to exist.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

// The page's own skeleton, so side tabs and panes are the real ones.
const SKELETON = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");

function fakePage(view: EditorView): HostPage {
  return {
    editor: () => view,
    setPluginExtensions: (exts) => slots.push([...exts]),
    setDocument: () => {},
    openPath: () => {},
    refreshFiles: () => {},
    currentPath: () => null,
    folderRoot: () => root,
    files: () => [],
    setStatus: (t) => (status = t),
    createNoteFromTemplate: () => {},
    invoke: async <T,>(command: string, args: Record<string, unknown> = {}): Promise<T> => {
      if (command === "load_document") {
        const text = native.files.get(args.path as string);
        if (text === undefined) throw "No such file or directory (os error 2)";
        return text as T;
      }
      if (command === "write_file") {
        native.writes.push(args as { path: string; contents: string });
        return null as T;
      }
      throw `unexpected ${command}`;
    },
    activateSideTab,
    sideTabs: () => document.querySelector<HTMLElement>(".side-tabs")!,
    sidebarBody: () => document.getElementById("sidebarBody")!,
  };
}

/** Everything a plugin can leave in the page, to compare before and after. */
function snapshot() {
  return {
    commands: registries.paletteCommands.map((c) => c.id ?? c.title),
    exts: [...registries.pluginExtensions],
    transforms: [...registries.previewTransforms],
    tabs: [...document.querySelectorAll(".side-tab")].map((t) => t.getAttribute("data-tab")),
    panes: [...document.querySelectorAll(".side-pane")].map((p) => p.id),
    hooks: [...registries.sideTabHooks.keys()],
    search: [...registries.searchProviders],
    noteOpen: [...registries.noteOpenHooks],
    noteSave: [...registries.noteSaveHooks],
    before: [...registries.beforeSaveHooks],
    vault: [...registries.vaultLoadHooks],
  };
}

const ext = EditorView.editable.of(true);

function everything(id: string, api: PluginApi): void {
  api.registerCommand({ id: `${id}.go`, title: `${id}: go`, hint: "⌘G", run: () => {} });
  api.registerCommand({ title: `${id}: anonymous`, run: () => {} });
  api.registerEditorExtension(ext);
  api.registerPreviewTransform(() => {});
  api.registerPanel({ id, title: id, icon: "<svg></svg>", render: (c) => (c.textContent = "drawn") });
  api.registerTemplate({ id: "kriti.x", title: "Kriti", body: "# k" });
  api.registerSearchProvider(async () => []);
  api.onNoteOpen(() => {});
  api.onNoteSave(() => {});
  api.onBeforeSave(() => false);
  api.onVaultLoad(() => {});
}

beforeEach(() => {
  document.documentElement.innerHTML = SKELETON.replace(/^[\s\S]*?<html[^>]*>/, "").replace(/<\/html>[\s\S]*$/, "");
  lookUpPage();
  wireSideTabs();
  for (const id of [...loadedPlugins.keys()]) loadedPlugins.delete(id);
  registries.pluginExtensions.length = 0;
  pluginList.length = 0;
  native.files.clear();
  native.writes.length = 0;
  root = null;
  status = "";
  slots.length = 0;
  setHostPage(fakePage(new EditorView({ state: EditorState.create({ doc: "" }) })));
});

describe("load and unload", () => {
  it("takes away every registration and re-activates Files when the plugin's panel was active", async () => {
    const before = snapshot();
    const plugin: PluginDefinition = { id: "demo", core: true, register: (api) => everything("demo", api) };
    pluginList.push(plugin);
    await loadPlugin(plugin);
    expect(loadedPlugins.has("demo")).toBe(true);
    expect(snapshot().commands).toEqual([...before.commands, "demo.go", "demo: anonymous", "tpl.kriti.x"]);
    expect(slots.at(-1)).toEqual([ext]);
    const tab = document.querySelector<HTMLElement>('.side-tab[data-tab="demo"]')!;
    tab.click();
    expect(document.querySelector("#pane-demo .side-list")!.textContent).toBe("drawn");

    await unloadPlugin("demo");
    const after = snapshot();
    // A command registered without an id cannot be told apart from the page's, so it stays.
    expect(after.commands).toEqual([...before.commands, "demo: anonymous"]);
    expect({ ...after, commands: before.commands }).toEqual(before);
    expect(slots.at(-1)).toEqual([]);
    expect(loadedPlugins.has("demo")).toBe(false);
    expect(document.querySelector('.side-tab[data-tab="files"]')!.classList.contains("active")).toBe(true);
    registries.paletteCommands.splice(registries.paletteCommands.findIndex((c) => c.title === "demo: anonymous"), 1);
  });

  it("leaves the active tab alone when the unloaded panel was not active", async () => {
    const plugin: PluginDefinition = { id: "p", onload: async (api) => everything("p", api) };
    pluginList.push(plugin);
    await loadPlugin(plugin);
    activateSideTab("tags");
    await unloadPlugin("p");
    expect(document.querySelector(".side-tab.active")!.getAttribute("data-tab")).toBe("tags");
    registries.paletteCommands.splice(registries.paletteCommands.findIndex((c) => c.title === "p: anonymous"), 1);
  });

  it("does not record a plugin whose load fails but keeps what it registered before", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const plugin: PluginDefinition = {
      id: "broken",
      onload: async (api) => {
        api.registerCommand({ id: "broken.x", title: "x", run: () => {} });
        throw new Error("boom");
      },
    };
    await loadPlugin(plugin);
    expect(loadedPlugins.has("broken")).toBe(false);
    expect(registries.paletteCommands.some((c) => c.id === "broken.x")).toBe(true);
    expect(error).toHaveBeenCalledWith("plugin load failed:", "broken", expect.any(Error));
    expect(slots).toEqual([]);
    registries.paletteCommands.pop();
    error.mockRestore();
  });

  it("loads an id only once and finishes an unload whose onunload throws", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const register = vi.fn((api: PluginApi) => api.registerCommand({ id: "once.x", title: "x", run: () => {} }));
    const plugin: PluginDefinition = { id: "once", register, onunload: () => Promise.reject(new Error("no")) };
    pluginList.push(plugin);
    await loadPlugin(plugin);
    await loadPlugin(plugin);
    expect(register).toHaveBeenCalledOnce();
    await unloadPlugin("once");
    expect(error).toHaveBeenCalledWith("plugin onunload failed:", "once", expect.any(Error));
    expect(registries.paletteCommands.some((c) => c.id === "once.x")).toBe(false);
    error.mockRestore();
  });
});

describe("the API", () => {
  it("runs commands by id, reports unknown ones and reaches no key action", async () => {
    const run = vi.fn();
    const plugin: PluginDefinition = { id: "r", register: (api) => api.registerCommand({ id: "r.go", title: "go", run }) };
    await loadPlugin(plugin);
    runCommand("r.go");
    expect(run).toHaveBeenCalledOnce();
    runCommand("palette.commands");
    expect(status).toBe("Unknown command: palette.commands");
    pluginList.push(plugin);
    await unloadPlugin("r");
  });

  it("gives storageDir only with a folder open and inserts at the caret", async () => {
    let api!: PluginApi;
    await loadPlugin({ id: "s", register: (a) => (api = a) });
    expect(api.storageDir("ai")).toBeNull();
    expect(api.getVaultRoot()).toBe("");
    root = "C:\\notes";
    expect(api.storageDir("ai")).toBe("C:\\notes/.quorin/ai");
    api.setStatus("hi");
    api.editor.dispatch({ changes: { from: 0, insert: "ab" }, selection: { anchor: 1, head: 2 } });
    api.insertAtCursor("X");
    expect(api.editor.state.doc.toString()).toBe("abX");
    expect(api.editor.state.selection.main.head).toBe(3);
    api.editor.dispatch({ selection: { anchor: 0, head: 2 } });
    api.replaceSelection("Y");
    expect(api.editor.state.doc.toString()).toBe("YX");
  });
});

describe("core plugins", () => {
  it.each([
    [{}, undefined, true],
    [{}, false, false],
    [{ t: null }, false, false],
    [{ t: null }, undefined, true],
    [{ t: 0 }, true, false],
    [{ t: "" }, true, false],
    [{ t: "yes" }, false, true],
    [{ t: true }, false, true],
    [{ t: false }, undefined, false],
  ])("states %j with defaultEnabled %s → %s", (states, defaultEnabled, on) => {
    const definition: PluginDefinition = defaultEnabled === undefined ? { id: "t", core: true } : { id: "t", core: true, defaultEnabled };
    expect(isCorePluginEnabled(definition, states)).toBe(on);
  });

  it("switches core plugins per folder, leaves the others, and writes toggles only with a folder", async () => {
    const tasks: PluginDefinition = { id: "tasks", core: true, register: (api) => api.registerCommand({ id: "tasks.x", title: "T", run: () => {} }) };
    const ai: PluginDefinition = { id: "ai", register: () => {} };
    pluginList.push(tasks, ai);
    await loadPlugin(tasks);
    await loadPlugin(ai);
    native.files.set("/a/.quorin/core-plugins.json", '{"tasks": false, "ai": false, "other": true}');
    await applyCorePluginStates("/a");
    expect([...loadedPlugins.keys()]).toEqual(["ai"]);
    expect(registries.paletteCommands.some((c) => c.id === "tasks.x")).toBe(false);

    await applyCorePluginStates("/b");
    expect(loadedPlugins.has("tasks")).toBe(true);

    await setCorePluginEnabled("tasks", false);
    expect(native.writes).toEqual([]);
    expect(loadedPlugins.has("tasks")).toBe(false);

    root = "/a";
    native.files.set("/a/.quorin/core-plugins.json", "not json");
    await applyCorePluginStates("/a");
    await setCorePluginEnabled("tasks", true);
    expect(native.writes).toEqual([{ path: "/a/.quorin/core-plugins.json", contents: '{\n  "tasks": true\n}' }]);
    expect(loadedPlugins.has("tasks")).toBe(true);
    await unloadPlugin("tasks");
    await unloadPlugin("ai");
  });
});
