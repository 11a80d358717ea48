// Opening a folder: its notes (and those of the encrypted vault when it unlocks), its settings,
// the core plugins' states, then the redraw and the load hooks.
import { invoke } from "../platform/ipc";
import { openDialog } from "../platform/dialogs";
import { docState, errorText, folder } from "../documents/state";
import { renderTabBar } from "../documents/documents";
import { el } from "../ui/page";
import { setPathBar, setStatus } from "../ui/status";
import { vaultEntryToFile, type FileEntry, type VaultListEntry } from "./model";
import { browser, redrawAll, renderFolderTree, renderNoteList, setFiles } from "./browser";
import { folderLoad } from "./seams";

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

async function openFolderSteps(root: string): Promise<void> {
  setFiles(await loadFileList(root));
  docState.openTabs = [];
  docState.dirtyPaths.clear();
  renderTabBar();
  browser.selectedFolder = "";
  browser.searchResults = null;
  browser.tagFilter = null;
  browser.statusFilter = null;
  browser.pinnedOnly = false;
  (el("noteSearch") as HTMLInputElement).value = "";

  const config = await folderLoad.loadSettings(root);
  const colours = config?.tagColors;
  browser.tagColors = typeof colours === "object" && colours !== null && !Array.isArray(colours) ? { ...colours } : {};
  await folderLoad.applyCorePluginStates(root);

  redrawAll();
  setStatus(`vault: ${browser.files.length} files`);
  setPathBar(docState.currentPath, root);
}

export async function openFolder(root: string): Promise<void> {
  browser.root = root;
  folder.root = root;
  try {
    await invoke("vault_auto_unlock", { root });
  } catch {
    // The folder opens whether or not its vault unlocks.
  }
  try {
    await openFolderSteps(root);
  } catch (error) {
    setStatus(`vault error: ${errorText(error)}`);
    return;
  }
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
