// Opening notes into the main editor, saving them as one byte-range edit against the text as last
// saved, the tab bar, and new notes.
import { invoke } from "../platform/ipc";
import { takeReadAhead } from "../platform/boot-handoff";
import { openDialog, saveDialog } from "../platform/dialogs";
import { editsFor } from "./offsets";
import { errorText } from "../platform/error-text";
import {
  docState,
  fireHooks,
  folder,
  hooks,
  mainEditor,
  metadata,
  protectedNotes,
  type NoteEvent,
} from "./state";
import { closeTabIn, tabForDigit, tabTitle, tabTooltip } from "./tabs";
import { el } from "../ui/page";
import { afterNextPaint } from "../ui/after-paint";
import { baseName, parentDir, setPathBar, setStatus } from "../ui/status";
import { clearProblems, goToLine, runAnalysis, scheduleAnalysis } from "./problems";

const PROTECTED_PROMPT = "This note is password-protected.\nEnter its password to open.";

/** Thrown when the user cancels the password prompt. */
export class OpenCancelled extends Error {}
/** Thrown when unlocking fails; its message is shown alone. */
export class UnlockFailed extends Error {}

/** Reads a note from its store, asking for the password of a protected note. */
export async function readNote(path: string): Promise<string> {
  // The start-up note's text may already be here, read while the page loaded.
  const readAhead = await takeReadAhead(window, path);
  if (readAhead !== null) return readAhead;
  if (!path.startsWith("vault:")) {
    if (await invoke<boolean>("note_is_protected", { path })) {
      const password = await protectedNotes.askPassword(PROTECTED_PROMPT);
      if (password === null) throw new OpenCancelled();
      let text: string;
      try {
        text = await invoke<string>("note_unlock", { path, password });
      } catch (error) {
        throw new UnlockFailed(errorText(error));
      }
      docState.unlockedPaths.add(path);
      return text;
    }
    return invoke<string>("load_document", { path });
  }
  return invoke<string>("vault_load", { rel: path.slice("vault:".length) });
}

/**
 * Replaces the main editor's text without marking the note unsaved: another note's text in a fresh
 * state, or, with `sameNote`, the current note's new text keeping its caret, marks and undo
 * history. The problems follow the new text; with no note open they are cleared.
 */
export function applyMainText(text: string, sameNote = false): void {
  docState.applyingText = true;
  try {
    if (sameNote) mainEditor().reloadText(text);
    else mainEditor().setText(text);
  } finally {
    docState.applyingText = false;
  }
  if (docState.currentPath === null) clearProblems();
  else scheduleAnalysis();
}

export async function openPath(path: string, line?: number): Promise<void> {
  let text: string;
  try {
    text = await readNote(path);
  } catch (error) {
    if (error instanceof OpenCancelled) setStatus("open cancelled");
    else if (error instanceof UnlockFailed) setStatus(error.message);
    else setStatus(`open error: ${errorText(error)}`);
    return;
  }
  docState.savedOriginal = text;
  docState.currentPath = path;
  applyMainText(text);
  if (!docState.openTabs.includes(path)) docState.openTabs.push(path);
  docState.dirtyPaths.delete(path);
  renderTabBar();
  // The note's text reaches the screen first: handing a long note to the analysis takes time the
  // first frame with it would otherwise wait for.
  await afterNextPaint();
  await runAnalysis();
  folder.redrawLists();
  metadata.refreshIfShown();
  fireHooks(hooks.noteOpen, { path, content: text });
  if (line !== undefined) goToLine(line);
  setPathBar(path, folder.root);
  setStatus(`opened ${baseName(path)}`);
}

/** The outcome texts of one save, which differ between the main and the split editor. */
export interface SaveTexts {
  /** Shown when a plugin saved the note itself, or null for no text. */
  handled: string | null;
  saved: string;
  encrypted: string;
  failed: string;
}

const MAIN_TEXTS: SaveTexts = { handled: null, saved: "saved", encrypted: "saved (encrypted)", failed: "save error: " };

/**
 * Saves `content` of the note at `path` against `original`: through a plugin that handles the
 * save itself, as a protected note, a vault note, or one edit of a plain file. `onSaved` runs
 * once the note is saved; the status line tells the outcome.
 */
export async function saveText(
  path: string,
  original: string,
  content: string,
  texts: SaveTexts,
  onSaved: () => void,
): Promise<void> {
  const event: NoteEvent = { path, content };
  try {
    for (const hook of hooks.beforeSave) {
      if (await hook(event)) {
        onSaved();
        if (texts.handled !== null) setStatus(texts.handled);
        return;
      }
    }
    let status: string;
    if (docState.unlockedPaths.has(path)) {
      await invoke("note_save", { path, content });
      status = texts.encrypted;
    } else {
      const edits = editsFor(original, content);
      if (path.startsWith("vault:")) {
        await invoke("vault_save", { rel: path.slice("vault:".length), content });
      } else {
        await invoke("save_document", { path, original, edits });
      }
      status = edits.length > 0 ? texts.saved : "no changes";
    }
    onSaved();
    setStatus(status);
    fireHooks(hooks.noteSave, event);
  } catch (error) {
    setStatus(`${texts.failed}${errorText(error)}`);
  }
}

export async function saveNote(): Promise<void> {
  const path = docState.currentPath;
  if (path === null) {
    setStatus("open a file first");
    return;
  }
  const content = mainEditor().getText();
  await saveText(path, docState.savedOriginal, content, MAIN_TEXTS, () => {
    if (docState.currentPath === path) docState.savedOriginal = content;
    docState.dirtyPaths.delete(path);
    renderTabBar();
  });
}

/** Called on every change of the main editor's text. */
export function noteEdited(): void {
  const path = docState.currentPath;
  if (docState.applyingText || path === null || docState.dirtyPaths.has(path)) return;
  docState.dirtyPaths.add(path);
  renderTabBar();
}

let tabBar: HTMLElement | null = null;

/** The tab bar above the main editor; made by the page's layout. */
export function setTabBar(bar: HTMLElement): void {
  tabBar = bar;
}

export function renderTabBar(): void {
  if (!tabBar) return;
  tabBar.style.display = docState.openTabs.length > 0 ? "flex" : "none";
  tabBar.replaceChildren(...docState.openTabs.map(tabElement));
}

function tabElement(path: string, index: number): HTMLElement {
  const title = tabTitle(path, folder.files);
  const tab = document.createElement("div");
  tab.className = "tab";
  if (path === docState.currentPath) tab.classList.add("active");
  tab.setAttribute("title", tabTooltip(title, index));
  const label = document.createElement("span");
  label.className = "tab-t";
  label.textContent = path.startsWith("vault:") ? `🔒 ${title}` : title;
  tab.append(label);
  if (docState.dirtyPaths.has(path)) {
    const dot = document.createElement("span");
    dot.className = "tab-dot";
    dot.textContent = "●";
    tab.append(dot);
  }
  const close = document.createElement("span");
  close.className = "tab-x";
  close.textContent = "×";
  close.addEventListener("click", (event) => {
    event.stopPropagation();
    void closeTab(path);
  });
  tab.append(close);
  tab.addEventListener("click", () => {
    if (path !== docState.currentPath) void openPath(path);
  });
  tab.addEventListener("mousedown", (event) => {
    if (event.button === 1) event.preventDefault();
  });
  tab.addEventListener("auxclick", (event) => {
    if (event.button !== 1) return;
    event.preventDefault();
    void closeTab(path);
  });
  return tab;
}

export async function closeTab(path: string): Promise<void> {
  const outcome = closeTabIn(docState.openTabs, path, docState.currentPath);
  if (!outcome) return;
  docState.openTabs = outcome.tabs;
  docState.dirtyPaths.delete(path);
  if (path !== docState.currentPath) {
    renderTabBar();
  } else if (outcome.next !== null) {
    await openPath(outcome.next);
    if (docState.currentPath === path) {
      // The neighbour did not open: the closed note stays current, and its tab must go all the same.
      renderTabBar();
      return;
    }
  } else {
    docState.currentPath = null;
    docState.savedOriginal = "";
    applyMainText("");
    renderTabBar();
    folder.redrawLists();
    setPathBar(null, folder.root);
  }
  protectedNotes.lockIfClosed(path);
}

/** Ctrl/Cmd + 1…9 selects a tab; keys beyond the tab count pass through. */
export function handleTabKey(event: KeyboardEvent): void {
  if (!(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
  const path = tabForDigit(docState.openTabs, event.key);
  if (path === null) return;
  event.preventDefault();
  if (path !== docState.currentPath) void openPath(path);
}

export async function chooseAndOpenFile(): Promise<void> {
  let chosen: string | string[] | null;
  try {
    chosen = await openDialog({ multiple: false, filters: [{ name: "Markdown", extensions: ["md", "markdown", "txt"] }] });
  } catch (error) {
    setStatus(`open error: ${errorText(error)}`);
    return;
  }
  if (typeof chosen === "string") await openPath(chosen);
}

/** The folder new notes go to: the open folder, else the current note's folder. */
function newNoteFolder(): string | null {
  if (folder.root) return folder.root;
  return docState.currentPath !== null && !docState.currentPath.startsWith("vault:")
    ? parentDir(docState.currentPath)
    : null;
}

async function createNoteFile(stem: string, contents: string, failure: string): Promise<boolean> {
  const dir = newNoteFolder();
  const name = `${stem}-${Date.now()}.md`;
  try {
    const path = await saveDialog({ defaultPath: dir ? `${dir}/${name}` : name, filters: [{ name: "Markdown", extensions: ["md"] }] });
    if (!path) return false;
    await invoke("write_file", { path, contents });
    if (folder.root) await folder.refreshFiles();
    await openPath(path);
    setStatus(`created ${baseName(path)}`);
    return true;
  } catch (error) {
    setStatus(`${failure}${errorText(error)}`);
    return false;
  }
}

export async function createNote(): Promise<void> {
  if (await createNoteFile("untitled", "", "new note error: ")) mainEditor().focus();
}

export interface Template {
  id: string;
  title: string;
  body: string;
}

export async function createNoteFromTemplate(template: Template): Promise<void> {
  await createNoteFile(template.id, template.body, "template error: ");
}
