// Protecting a note with a password, removing the protection, and locking a note again once no
// editor shows it. The page never holds a key: the native layer keeps one per unlocked path, and
// the page keeps only the set of paths it has unlocked.
import { invoke } from "../platform/ipc";
import { editsFor } from "../documents/offsets";
import { docState, folder, mainEditor, protectedNotes } from "../documents/state";
import { errorText } from "../platform/error-text";
import { renderTabBar } from "../documents/documents";
import { splitState } from "../documents/split";
import { setStatus } from "../ui/status";
import { builtinActions } from "../palette/commands";
import { askPassword } from "./password-dialog";

export const PROTECT_QUESTION =
  "Set a password for this note.\nWarning: there is NO recovery — if you forget it, the note can’t be opened.";
export const REMOVE_QUESTION = "Enter the note’s password to remove protection (writes it back as plain text).";

const isVaultPath = (path: string) => path.startsWith("vault:");

async function isProtected(path: string): Promise<boolean> {
  return docState.unlockedPaths.has(path) || (await invoke<boolean>("note_is_protected", { path }));
}

/** Reloads the note list so that the note's card shows (or loses) its lock. */
function reloadFiles(): Promise<void> {
  return folder.root ? folder.refreshFiles() : Promise.resolve();
}

export async function protectNote(): Promise<void> {
  const path = docState.currentPath;
  if (path === null || isVaultPath(path)) {
    setStatus("Open a plain note to protect it");
    return;
  }
  try {
    if (await isProtected(path)) {
      setStatus("This note is already password-protected");
      return;
    }
  } catch (error) {
    setStatus(`protect error: ${errorText(error)}`);
    return;
  }
  const password = await askPassword(PROTECT_QUESTION, true);
  if (password === null) return;
  try {
    // The unsaved edits go to the file first, so that the sealed note holds them.
    const original = docState.savedOriginal;
    const content = mainEditor().getText();
    const edits = editsFor(original, content);
    await invoke("save_document", { path, original, edits });
    if (docState.currentPath === path) docState.savedOriginal = content;
    await invoke("note_protect", { path, password });
    docState.unlockedPaths.add(path);
    docState.dirtyPaths.delete(path);
    await reloadFiles();
    renderTabBar();
    setStatus("🔒 Note protected — saves stay encrypted");
  } catch (error) {
    setStatus(`protect error: ${errorText(error)}`);
  }
}

export async function removeNoteProtection(): Promise<void> {
  const path = docState.currentPath;
  if (path === null || isVaultPath(path)) {
    setStatus("Open the protected note first");
    return;
  }
  try {
    if (!(await isProtected(path))) {
      setStatus("This note is not password-protected");
      return;
    }
  } catch (error) {
    setStatus(errorText(error));
    return;
  }
  const password = await askPassword(REMOVE_QUESTION, false);
  if (password === null) return;
  try {
    await invoke("note_remove_protection", { path, password });
  } catch (error) {
    // The note stays protected and unlocked as it was.
    setStatus(errorText(error));
    return;
  }
  docState.unlockedPaths.delete(path);
  if (docState.currentPath === path) docState.savedOriginal = mainEditor().getText();
  try {
    await reloadFiles();
  } catch {
    // The file is plain again whatever the list shows.
  }
  renderTabBar();
  setStatus("Note protection removed");
}

/** Forgets the note's key once no tab, no split pane and no current note shows it. */
export function lockIfClosed(path: string): void {
  if (!docState.unlockedPaths.has(path)) return;
  if (docState.openTabs.includes(path) || splitState.path === path || docState.currentPath === path) return;
  docState.unlockedPaths.delete(path);
  invoke("note_lock", { path }).catch(() => {});
}

/** Puts the dialog, the lock rule and the two palette commands into the page. */
export function installProtectedNotes(): void {
  protectedNotes.askPassword = (question) => askPassword(question, false);
  protectedNotes.lockIfClosed = lockIfClosed;
  builtinActions.set("protectNote", protectNote);
  builtinActions.set("removeNoteProtection", removeNoteProtection);
}
