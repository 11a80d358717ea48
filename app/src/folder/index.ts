// The folder browser and note metadata, wired into the page at start-up.
import "./folder.css";
import { folder } from "../documents/state";
import { el } from "../ui/page";
import { sideTabHooks } from "../ui/layout";
import { refreshMetaPopover, wireMetaPopover } from "./metadata/popover";
import { showNoteMenu } from "./metadata/menu";
import { noteMeta } from "./seams";
import { redrawAll, renderFolderTree, renderNoteList, renderTagPane, wireBrowser } from "./browser";
import { chooseAndOpenFolder, refreshFiles } from "./open";

export { browser, getFiles, getVaultRoot, searchProviders, setTagFilter, tagColour } from "./browser";
export { chooseAndOpenFolder, openFolder, refreshFiles } from "./open";
export { folderLoad } from "./seams";
export { openMetaPopover, closeMetaPopover, fillMetaPopover } from "./metadata/popover";
export { applyMetaToNotes, applyNoteMeta, changeCurrentNoteMeta } from "./metadata/apply";
export { showNoteMenu, closeNoteMenu } from "./metadata/menu";
export { tagNotesWithAi } from "./metadata/ai-tagging";

export function startFolderBrowser(): void {
  folder.redrawLists = () => {
    renderFolderTree();
    renderNoteList();
  };
  folder.refreshFiles = refreshFiles;
  el("openFolder").addEventListener("click", () => void chooseAndOpenFolder());
  el("openFolderBtn").addEventListener("click", () => void chooseAndOpenFolder());
  sideTabHooks.set("tags", renderTagPane);
  wireBrowser();
  noteMeta.showMenu = showNoteMenu;
  noteMeta.refreshPopover = refreshMetaPopover;
  wireMetaPopover();
  redrawAll();
}
