// Start-up of the page, in a fixed order: editor, listeners, the pending note, layout, widths,
// key bindings, then the empty lists and the opening hint.
import "./style.css";
import "katex/dist/katex.min.css";
import { Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { listen } from "./platform/events";
import { Channel, invoke } from "./platform/ipc";
import { publishedPendingOpen } from "./platform/boot-handoff";
import { lookUpPage, el } from "./ui/page";
import { setPathBar, setStatus } from "./ui/status";
import { closableModal, closeModal, modalShown, wireModal } from "./ui/modal";
import { afterNextPaint } from "./ui/after-paint";
import {
  activateSideTab,
  attachPaneSplitters,
  centreCaret,
  previewShownNow,
  restorePaneWidths,
  setEditorColumn,
  toggleTheme,
  wireSideTabs,
} from "./ui/layout";
import { toggleFocusMode, togglePreview } from "./documents/modes";
import { escapeChain, keyActions } from "./ui/keys";
// Key bindings, palette, preferences, About/Help and the plugin host.
import { applyKeymap, handleWindowKey } from "./settings/keys";
import { wirePluginsAndSettings } from "./wiring";
import {
  attachFloatBar,
  attachFormatBar,
  attachStats,
  createMarkdownEditor,
  defaultPrefs,
  type MarkdownEditorHandle,
} from "./editor";
import { docState, folder, mainEditor, setMainEditor } from "./documents/state";
import {
  chooseAndOpenFile,
  closeTab,
  createNote,
  handleTabKey,
  noteEdited,
  openPath,
  saveNote,
  setTabBar,
} from "./documents/documents";
import { buildSplitColumn, closeSplit, openInSplit, pickNoteForSplit, saveSplit, splitFocused } from "./documents/split";
import { goToLine, runAnalysis, scheduleAnalysis } from "./documents/problems";
import { previewTransforms } from "./preview/render";
import { startFolderBrowser } from "./folder/index";
// Protected notes, export and print, and the core plugins.
import { installProtectedNotes } from "./protected/protect";
import { installExport } from "./export/export";
import { corePlugins } from "./plugins/core/index";
import { pluginList } from "./plugins/host/host";
import type { PluginDefinition } from "./plugins/host/types";

// The page's own platform instances and operations, for scripts that drive the page from outside
// (browser tests import this module again and get the same instances).
export { Channel, invoke, listen };
export { openPath, saveNote, closeTab, openInSplit, closeSplit, saveSplit, pickNoteForSplit, goToLine, runAnalysis };
export { docState, folder, previewTransforms, togglePreview, toggleTheme, activateSideTab };
/** The folder browser and note metadata. */
export * as folderBrowser from "./folder/index";

/** The main editor's text and view, for scripts that drive the page. */
export const mainEditorText = (): string => mainEditor().getText();
export const mainEditorView = () => mainEditor().view;

export const APP_VERSION = "0.1.0";
export const START_HINT = "Open a folder to begin  ·  ⌘/Ctrl+P to jump  ·  ⌘/Ctrl+⇧P for commands";
const MENU_EVENTS = ["menu:about", "menu:settings", "menu:help"] as const;

/** Menu events go to the handlers that the preferences and help dialogs register here. */
export const menuHandlers = new Map<string, () => void>();

function click(id: Parameters<typeof el>[0], fn: () => unknown): void {
  el(id).addEventListener("click", () => void fn());
}

function toggleClass(id: Parameters<typeof el>[0], cls: string): void {
  el(id).classList.toggle(cls);
}

/**
 * The music and AI plugins are most of the page's code and nothing of its first frame: they are
 * fetched and compiled once that frame has been drawn (with the start-up note in it when its text
 * was already here), then registered in this order, after the core plugins, as before.
 */
const latePluginModules = afterNextPaint().then(() =>
  Promise.all([import("./plugins/carnatic/index"), import("./plugins/ai/index")]),
);

function latePlugin(id: string, definition: (modules: Awaited<typeof latePluginModules>) => PluginDefinition): PluginDefinition {
  return { id, onload: async (api) => definition(await latePluginModules).register?.(api) };
}

const musicPlugin = latePlugin("carnatic", ([music]) => music.musicPlugin);
const aiPlugin = latePlugin("ai", ([, ai]) => ai.aiPlugin);

/** Saves the split editor when it has the focus, else the main editor. */
function saveFocusedEditor(): Promise<void> {
  if (splitFocused()) return saveSplit();
  return saveNote();
}

function start(): void {
  // Marks for the launch's time line: everything before this one is loading and evaluating modules.
  performance.mark("start-up");
  const page = lookUpPage();

  // Edits are watched without taking the note's whole text at every keystroke.
  const edited = EditorView.updateListener.of((update) => {
    if (!update.docChanged) return;
    noteEdited();
    scheduleAnalysis(Math.max(...update.transactions.map((tr) => tr.annotation(Transaction.time) ?? Date.now())));
  });
  const main = createMarkdownEditor(el("editor"), { main: true, extensions: [edited, centreCaret] });
  setMainEditor(main);
  let split: MarkdownEditorHandle | null = null;
  // The bars act on the editor that has the focus: the split's while the focus is inside it.
  const focusedEditor = (): MarkdownEditorHandle =>
    split !== null && splitFocused() ? split : main;

  document.addEventListener("keydown", handleTabKey);
  attachFloatBar(focusedEditor);
  attachFormatBar(focusedEditor);

  wireSideTabs();
  click("openFileBtn", chooseAndOpenFile);
  click("openFile", chooseAndOpenFile);
  click("newNote", createNote);
  click("sidebarBtn", () => toggleClass("sidebar", "collapsed"));
  for (const name of MENU_EVENTS) listen(name, () => menuHandlers.get(name)?.());

  // Asked for by the first script; the reply is handled from here on.
  void publishedPendingOpen(window).then((path) => {
    if (typeof path === "string") void openPath(path);
  });

  wireModal();
  click("save", saveNote);
  click("focusExit", toggleFocusMode);

  // The editor column: the tab bar above the main editor, the split column after it.
  const editor = el("editor");
  const editorCol = document.createElement("div");
  editorCol.id = "editorCol";
  const tabbar = document.createElement("div");
  tabbar.id = "tabbar";
  editor.replaceWith(editorCol);
  editorCol.append(tabbar, editor);
  setEditorColumn(editorCol);
  setTabBar(tabbar);
  attachPaneSplitters();
  click("previewBtn", () => togglePreview(!previewShownNow()));
  // The split column stays hidden until a note is opened in it, so its editor is made once the
  // start-up note's first frame has been painted rather than before it.
  void afterNextPaint().then(() =>
    buildSplitColumn(
      editorCol,
      (host, onChange) =>
        (split = createMarkdownEditor(host, {
          extensions: [EditorView.updateListener.of((update) => update.docChanged && onChange())],
        })),
      () => main.focus(),
      () => {
        if (previewShownNow()) void togglePreview(false);
      },
    ),
  );

  restorePaneWidths();
  click("probsBtn", () => toggleClass("problems", "show"));
  click("theme", toggleTheme);

  keyActions.set("file.save", () => void saveFocusedEditor());
  escapeChain.push(
    { applies: () => !el("palette").classList.contains("hidden"), run: () => el("palette").classList.add("hidden") },
    { applies: () => closableModal() !== null, run: () => closableModal()?.close?.() },
    { applies: () => !el("metaPopover").classList.contains("hidden"), run: () => el("metaPopover").classList.add("hidden") },
    { applies: modalShown, run: closeModal },
    { applies: () => document.body.classList.contains("focus"), run: toggleFocusMode },
  );
  applyKeymap();
  window.addEventListener("keydown", handleWindowKey);
  installProtectedNotes();
  installExport();
  pluginList.unshift(...corePlugins, musicPlugin, aiPlugin);
  const pluginsLoaded = wirePluginsAndSettings(menuHandlers);

  startFolderBrowser();
  void togglePreview(false);
  main.applyPrefs(defaultPrefs);
  attachStats(() => main);
  setPathBar(null, folder.root);
  setStatus(START_HINT);
  const version = document.createElement("span");
  version.setAttribute("title", "build");
  version.textContent = `v${APP_VERSION}`;
  Object.assign(version.style, { fontSize: "11px", color: "var(--muted)", margin: "0 10px", fontVariantNumeric: "tabular-nums" });
  page.header.append(version);
  if (typeof ResizeObserver !== "undefined") {
    new ResizeObserver(() => main.view.requestMeasure()).observe(editor);
  }
  performance.mark("start-up-done");
  // Ready for whoever drives the page once every plugin is in.
  void pluginsLoaded.then(() => {
    document.body.dataset.ready = "true";
  });
}

start();

/** The music plugin's notation functions and lookups, once the plugin has been loaded. */
export const music = await latePluginModules.then(() => import("./plugins/carnatic/api"));
