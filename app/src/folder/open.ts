// Opening a folder: its notes (and those of the encrypted vault when it unlocks), its settings,
// the core plugins' states, then the redraw and the load hooks.
import { invoke } from "../platform/ipc";
import { openDialog } from "../platform/dialogs";
import { docState, folder } from "../documents/state";
import { errorText } from "../platform/error-text";
import { renderTabBar } from "../documents/documents";
import { setPathBar, setStatus } from "../ui/status";
import { vaultEntryToFile, type FileEntry, type VaultListEntry } from "./model";
import { browser, clearSearch, redrawAll, renderFolderTree, renderNoteList, setFiles } from "./browser";
import { folderLoad, type WorkspaceConfigLike } from "./seams";

/** The folder's notes, followed by those of the encrypted vault when it is unlocked. */
export async function loadFileList(root: string): Promise<FileEntry[]> {
  const files = await invoke<FileEntry[]>("list_vault", { root });
  try {
    if (await invoke<boolean>("vault_status")) {
      const vault = await invoke<VaultListEntry[]>("vault_list");
      return [...files, ...vault.map(vaultEntryToFile)];
    }
  } catch {
    // Without the vault the folder's own notes are still listed.
  }
  return files;
}

function fireVaultLoad(): void {
  const event = { root: browser.root, files: browser.files };
  for (const hook of folderLoad.vaultLoadHooks) {
    try {
      const result = hook(event);
      if (result instanceof Promise) result.catch(() => {});
    } catch {
      // A plugin's failure must not stop the page.
    }
  }
}

/** A folder's notes and settings, gathered before anything on screen changes. */
interface LoadedFolder {
  files: FileEntry[];
  tagColors: Record<string, string>;
}

function setRoot(root: string): void {
  browser.root = root;
  folder.root = root;
}

const tagColoursOf = (config: WorkspaceConfigLike | null): Record<string, string> => {
  const colours = config?.tagColors;
  return typeof colours === "object" && colours !== null && !Array.isArray(colours) ? { ...colours } : {};
};

/** The steps of an open that can fail; the lists on screen stay those of the previous folder meanwhile. */
async function loadFolder(root: string): Promise<LoadedFolder> {
  const files = await loadFileList(root);
  const config = await folderLoad.loadSettings(root);
  await folderLoad.applyCorePluginStates(root);
  return { files, tagColors: tagColoursOf(config) };
}

function showFolder(root: string, loaded: LoadedFolder): void {
  setRoot(root);
  setFiles(loaded.files);
  docState.openTabs = [];
  docState.dirtyPaths.clear();
  renderTabBar();
  browser.selectedFolder = "";
  clearSearch();
  browser.tagFilter = null;
  browser.statusFilter = null;
  browser.pinnedOnly = false;
  browser.tagColors = loaded.tagColors;
  redrawAll();
  setStatus(`vault: ${browser.files.length} files`);
  setPathBar(docState.currentPath, root);
}

/**
 * Opens a folder as a whole or not at all: a failing step leaves the previous folder's notes, tabs,
 * filters and root in place, so searches, new notes and saved tag colours never go to a folder
 * whose notes are not the ones shown.
 */
export async function openFolder(root: string): Promise<void> {
  const previousRoot = browser.root;
  setRoot(root);
  try {
    await invoke("vault_auto_unlock", { root });
  } catch {
    // The folder opens whether or not its vault unlocks.
  }
  let loaded: LoadedFolder;
  try {
    loaded = await loadFolder(root);
  } catch (error) {
    if (browser.root === root) setRoot(previousRoot);
    setStatus(`vault error: ${errorText(error)}`);
    return;
  }
  showFolder(root, loaded);
  fireVaultLoad();
}

export async function chooseAndOpenFolder(): Promise<void> {
  let chosen: string | null;
  try {
    chosen = await openDialog({ directory: true });
  } catch (error) {
    setStatus(`vault error: ${errorText(error)}`);
    return;
  }
  if (typeof chosen !== "string") return;
  await openFolder(chosen);
}

export async function refreshFiles(): Promise<void> {
  if (!browser.root) return;
  setFiles(await loadFileList(browser.root));
  renderFolderTree();
  renderNoteList();
  fireVaultLoad();
}
