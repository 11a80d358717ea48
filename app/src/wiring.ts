// Puts the palette, the key bindings, the preferences, About and Help and the plugin host into the
// page: their buttons, menu events and key actions, the seams of folder opening, then the plugins.
import { invoke } from "./platform/ipc";
import { el, pageElements } from "./ui/page";
import { setStatus } from "./ui/status";
import { keyActions } from "./ui/keys";
import { activateSideTab, themeSettings, previewShownNow, toggleTheme } from "./ui/layout";
import { toggleFocusMode, togglePreview } from "./documents/modes";
import { docState, folder, mainEditor } from "./documents/state";
import { applyMainText, chooseAndOpenFile, createNote, createNoteFromTemplate, openPath, saveNote } from "./documents/documents";
import { closeSplit, pickNoteForSplit } from "./documents/split";
import { currentPrefs } from "./editor/prefs";
import { insertTable } from "./editor/commands";
import type { MarkdownEditorHandle } from "./editor/editor";
import { browser, searchProviders } from "./folder/browser";
import { chooseAndOpenFolder, refreshFiles } from "./folder/open";
import { folderLoad } from "./folder/seams";
import { openMetaPopover } from "./folder/metadata/popover";
import { builtinActions, commandStatus, findCommand } from "./palette/commands";
import { buildPalette, openPalette } from "./palette/palette";
import { applyCorePluginStates, loadStartupPlugins, setHostPage } from "./plugins/host/host";
import { registries } from "./plugins/host/registries";
import { showCorePluginsDialog } from "./plugins/host/dialog";
import type { SearchProvider } from "./plugins/host/types";
import { configSources, saveConfig } from "./settings/config";
import { loadFolderSettings, prefsTarget } from "./settings/folder-settings";
import { showAbout, showHelp, showPreferences } from "./settings/dialogs";

const mainHandle = () => mainEditor() as unknown as MarkdownEditorHandle;

function toggle(id: Parameters<typeof el>[0], cls: string): () => void {
  return () => el(id).classList.toggle(cls);
}

function wireHost(): void {
  setHostPage({
    editor: () => mainEditor().view,
    setPluginExtensions: (exts) => mainHandle().setPluginExtensions?.(exts),
    setDocument: applyMainText,
    openPath,
    refreshFiles,
    currentPath: () => docState.currentPath,
    folderRoot: () => folder.root,
    files: () => folder.files,
    setStatus,
    createNoteFromTemplate,
    invoke,
    activateSideTab,
    sideTabs: () => pageElements().sideTabs,
    sidebarBody: () => el("sidebarBody"),
  });
  // The folder browser asks these lists, and the host adds to and takes from them.
  registries.searchProviders = searchProviders as SearchProvider[];
  folderLoad.vaultLoadHooks = registries.vaultLoadHooks;
  folderLoad.loadSettings = loadFolderSettings;
  folderLoad.applyCorePluginStates = applyCorePluginStates;
  folderLoad.saveWorkspaceConfig = saveConfig;
}

function wireSettings(): void {
  configSources.folderRoot = () => folder.root;
  configSources.tagColors = () => browser.tagColors;
  configSources.invoke = (command, args) => invoke(command, args);
  prefsTarget.apply = () => mainHandle().applyPrefs?.();
  themeSettings.onThemeChanged = (theme) => {
    currentPrefs.theme = theme;
    void saveConfig();
  };
}

function wireBuiltinCommands(): void {
  const actions: Record<string, () => unknown> = {
    createNote,
    chooseAndOpenFile,
    chooseAndOpenFolder,
    saveNote,
    insertTable: () => {
      const view = mainEditor().view;
      view.dispatch(insertTable(view.state));
      view.focus();
    },
    openMetaPopover,
    togglePreview: () => togglePreview(!previewShownNow()),
    toggleSidebar: toggle("sidebar", "collapsed"),
    toggleNoteList: toggle("notelist", "collapsed"),
    pickNoteForSplit,
    closeSplit,
    toggleFocusMode,
    toggleProblems: toggle("problems", "show"),
    toggleTheme,
    showPreferences,
    showCorePluginsDialog: () => showCorePluginsDialog(Boolean(folder.root)),
    showAbout,
    showHelp,
  };
  for (const [name, action] of Object.entries(actions)) builtinActions.set(name, action);
  commandStatus.report = setStatus;
}

/**
 * Everything of the palette, settings and plugins; called once at start-up after the key bindings
 * exist. The promise tells when the plugins have all been loaded.
 */
export function wirePluginsAndSettings(menuHandlers: Map<string, () => void>): Promise<void> {
  wireHost();
  wireSettings();
  wireBuiltinCommands();
  buildPalette(el("palette"), { files: () => folder.files, openPath });

  keyActions.set("palette.commands", () => openPalette(true));
  keyActions.set("palette.files", () => openPalette(false));
  keyActions.set("ai.open", () => void findCommand("ai.open")?.run());

  menuHandlers.set("menu:settings", showPreferences);
  menuHandlers.set("menu:about", showAbout);
  menuHandlers.set("menu:help", showHelp);
  el("prefsBtn").addEventListener("click", showPreferences);
  el("aboutBtn").addEventListener("click", showAbout);
  el("helpBtn").addEventListener("click", showHelp);

  const loaded = loadStartupPlugins();
  el("graphBtn").addEventListener("click", () => void findCommand("graph.open")?.run());
  return loaded;
}
