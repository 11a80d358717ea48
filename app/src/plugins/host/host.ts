// The plugin host: loads and unloads plugins, records what each load registered so an unload
// leaves nothing behind, and keeps each folder's choice of core plugins in
// .quorin/core-plugins.json.
import type { Extension } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import type { NoteEntry } from "../../documents/state";
import { registries, removeEach } from "./registries";
import type { LoadedPlugin, PanelSpec, PluginApi, PluginDefinition, TemplateSpec } from "./types";

/** What the host needs of the page; filled once at start-up. */
export interface HostPage {
  editor(): EditorView;
  setPluginExtensions(extensions: readonly Extension[]): void;
  setDocument(text: string): void;
  openPath(path: string, line?: number): unknown;
  refreshFiles(): unknown;
  currentPath(): string | null;
  folderRoot(): string | null;
  files(): NoteEntry[];
  setStatus(text: string): void;
  createNoteFromTemplate(spec: TemplateSpec): unknown;
  invoke<T>(command: string, args?: Record<string, unknown>): Promise<T>;
  activateSideTab(id: string): void;
  sideTabs(): HTMLElement;
  sidebarBody(): HTMLElement;
}

let page: HostPage | null = null;

export function setHostPage(p: HostPage): void {
  page = p;
}

function host(): HostPage {
  if (!page) throw new Error("the plugin host has no page yet");
  return page;
}

/** Every plugin of the page, in load order. The core plugins come first. */
export const pluginList: PluginDefinition[] = [];

export const loadedPlugins = new Map<string, LoadedPlugin>();

/** The open folder's core-plugins.json; empty until a folder is opened. */
export let corePluginStates: Record<string, unknown> = {};

function newRecord(id: string): LoadedPlugin {
  return { id, commandIds: new Set(), panelIds: [], templateIds: [], added: [] };
}

/** Adds `item` to a host-wide list and notes it in the plugin's record, so its unload takes it out. */
function addTo<T>(record: LoadedPlugin, list: T[], item: T): void {
  list.push(item);
  record.added.push({ list: list as unknown[], item });
}

function addPanel(spec: PanelSpec): void {
  const p = host();
  const doc = p.sideTabs().ownerDocument;
  const tab = doc.createElement("div");
  tab.className = "side-tab";
  tab.setAttribute("data-tab", spec.id);
  tab.setAttribute("title", spec.title);
  // The icon is the plugin's own built-in markup.
  tab.innerHTML = spec.icon;
  p.sideTabs().append(tab);
  const pane = doc.createElement("div");
  pane.className = "side-pane";
  pane.id = `pane-${spec.id}`;
  const container = doc.createElement("div");
  container.className = "side-list";
  pane.append(container);
  p.sidebarBody().append(pane);
  registries.sideTabHooks.set(spec.id, () => void spec.render(container));
}

export function storageDirFor(root: string | null, name: string): string | null {
  return root ? `${root}/.quorin/${name}` : null;
}

/** Runs the first palette command with this id; an unknown id is reported on the status line. */
export function runCommand(id: string): void {
  const command = registries.paletteCommands.find((c) => c.id === id);
  if (command) void command.run();
  else host().setStatus(`Unknown command: ${id}`);
}

export function makePluginApi(record: LoadedPlugin): PluginApi {
  const p = host();
  const insert = (from: number, to: number, text: string) => {
    const view = p.editor();
    view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from + text.length }, scrollIntoView: true });
    view.focus();
  };
  return {
    registerCommand(spec) {
      registries.paletteCommands.push({ title: spec.title, hint: spec.hint ?? "", run: spec.run, id: spec.id });
      if (spec.id) record.commandIds.add(spec.id);
    },
    registerEditorExtension: (extension) => addTo(record, registries.pluginExtensions, extension),
    registerPreviewTransform: (transform) => addTo(record, registries.previewTransforms, transform),
    registerPanel(spec) {
      addPanel(spec);
      record.panelIds.push(spec.id);
    },
    registerTemplate(spec) {
      registries.paletteCommands.push({
        title: `New note — ${spec.title}`,
        hint: "",
        run: () => p.createNoteFromTemplate(spec),
        id: `tpl.${spec.id}`,
      });
      record.templateIds.push(spec.id);
    },
    registerSearchProvider: (provider) => addTo(record, registries.searchProviders, provider),
    onNoteOpen: (hook) => addTo(record, registries.noteOpenHooks, hook),
    onNoteSave: (hook) => addTo(record, registries.noteSaveHooks, hook),
    onVaultLoad: (hook) => addTo(record, registries.vaultLoadHooks, hook),
    onBeforeSave: (hook) => addTo(record, registries.beforeSaveHooks, hook),
    setDocument: (text) => p.setDocument(text),
    get editor() {
      return p.editor();
    },
    invoke: (command, args) => p.invoke(command, args),
    getCurrentPath: () => p.currentPath(),
    getVaultRoot: () => p.folderRoot() ?? "",
    getFiles: () => p.files(),
    openPath(path, line) {
      void p.openPath(path, typeof line === "number" && line > 0 ? line : undefined);
    },
    refreshFiles() {
      if (p.folderRoot()) void p.refreshFiles();
    },
    insertAtCursor(text) {
      const head = p.editor().state.selection.main.head;
      insert(head, head, text);
    },
    replaceSelection(text) {
      const { from, to } = p.editor().state.selection.main;
      insert(from, to, text);
    },
    setStatus: (text) => p.setStatus(text),
    refreshPanel(id) {
      registries.sideTabHooks.get(id)?.();
    },
    runCommand,
    storageDir: (name) => storageDirFor(p.folderRoot(), name),
  };
}

export function rebuildPluginSlot(): void {
  host().setPluginExtensions(registries.pluginExtensions);
}

export async function loadPlugin(definition: PluginDefinition): Promise<void> {
  if (loadedPlugins.has(definition.id)) return;
  const record = newRecord(definition.id);
  const api = makePluginApi(record);
  try {
    if (definition.onload) await definition.onload(api);
    else definition.register?.(api);
  } catch (error) {
    console.error("plugin load failed:", definition.id, error);
    return;
  }
  loadedPlugins.set(definition.id, record);
  rebuildPluginSlot();
}

function removePanel(id: string): void {
  const p = host();
  for (const tab of p.sideTabs().querySelectorAll<HTMLElement>(".side-tab")) {
    if (tab.getAttribute("data-tab") === id) tab.remove();
  }
  for (const pane of p.sidebarBody().querySelectorAll<HTMLElement>(":scope > .side-pane")) {
    if (pane.id === `pane-${id}`) pane.remove();
  }
  registries.sideTabHooks.delete(id);
}

export async function unloadPlugin(id: string): Promise<void> {
  const record = loadedPlugins.get(id);
  if (!record) return;
  const definition = pluginList.find((d) => d.id === id);
  if (definition?.onunload) {
    try {
      await definition.onunload();
    } catch (error) {
      console.error("plugin onunload failed:", id, error);
    }
  }
  const templateCommandIds = new Set(record.templateIds.map((t) => `tpl.${t}`));
  const commands = registries.paletteCommands;
  for (let i = commands.length - 1; i >= 0; i--) {
    const cid = commands[i]!.id;
    if (cid && (record.commandIds.has(cid) || templateCommandIds.has(cid))) commands.splice(i, 1);
  }
  for (const panelId of record.panelIds) removePanel(panelId);
  for (const { list, item } of record.added) removeEach(list, [item]);
  rebuildPluginSlot();
  loadedPlugins.delete(id);
  if (!host().sideTabs().querySelector(".side-tab.active")) {
    host().sideTabs().querySelector<HTMLElement>(".side-tab")?.click();
  }
}

/** A stored non-null state decides (false, 0 and "" are off); otherwise only defaultEnabled false is off. */
export function isCorePluginEnabled(definition: PluginDefinition, states: Record<string, unknown> = corePluginStates): boolean {
  const state = Object.hasOwn(states, definition.id) ? states[definition.id] : undefined;
  if (state !== undefined && state !== null) return Boolean(state);
  return definition.defaultEnabled !== false;
}

/**
 * Start-up: every always-loaded plugin and every core plugin that is on. The loads are all started
 * here, in list order (a plugin without onload is loaded before this returns); the promise tells
 * when every one has finished.
 */
export function loadStartupPlugins(): Promise<void> {
  const loads: Promise<void>[] = [];
  for (const definition of pluginList) {
    if (!definition.core || isCorePluginEnabled(definition)) loads.push(loadPlugin(definition));
  }
  return Promise.all(loads).then(() => undefined);
}

const corePluginsFile = (root: string) => `${root}/.quorin/core-plugins.json`;

/** Reads core-plugins.json as a states object; anything but a JSON object (or null) counts as empty. */
export function parseCorePluginStates(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

/** Folder open: the folder's states replace the old ones and each core plugin is switched to match. */
export async function applyCorePluginStates(root: string): Promise<void> {
  let text: string | null = null;
  try {
    text = await host().invoke<string>("load_document", { path: corePluginsFile(root) });
  } catch {
    text = null;
  }
  corePluginStates = text === null ? {} : parseCorePluginStates(text);
  for (const definition of pluginList) {
    if (!definition.core) continue;
    const on = isCorePluginEnabled(definition);
    if (on && !loadedPlugins.has(definition.id)) await loadPlugin(definition);
    else if (!on && loadedPlugins.has(definition.id)) await unloadPlugin(definition.id);
  }
}

export async function setCorePluginEnabled(id: string, state: boolean): Promise<void> {
  corePluginStates[id] = state;
  const root = host().folderRoot();
  if (root) {
    host()
      .invoke("write_file", { path: corePluginsFile(root), contents: JSON.stringify(corePluginStates, null, 2) })
      .catch(() => {});
  }
  const definition = pluginList.find((d) => d.id === id);
  if (!definition) return;
  if (state) await loadPlugin(definition);
  else await unloadPlugin(id);
}
