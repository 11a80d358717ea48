// Writing tags, status and the pinned flag into notes' front matter, one note at a time.
import { invoke } from "../../platform/ipc";
import { docState } from "../../documents/state";
import { errorText } from "../../platform/error-text";
import { applyMainText } from "../../documents/documents";
import { reloadSplitText, splitState } from "../../documents/split";
import { runAnalysis } from "../../documents/problems";
import { setStatus } from "../../ui/status";
import { browser, readNoteText, renderNoteList, renderTagPane } from "../browser";
import { plural, type FileEntry } from "../model";
import { ENCRYPTED_META, SAVE_FIRST, mergeMeta, metadataAllowed, type MetaChange, type NoteMeta } from "./meta";
import { noteMeta } from "../seams";

/** Thrown for a change the page refuses before asking the native side. */
class Refused extends Error {}

function checkWritable(entry: FileEntry): void {
  if (!metadataAllowed(entry)) throw new Refused(ENCRYPTED_META);
  // An editor's text would put the old front matter back at its next save.
  if (hasUnsavedEdits(entry.path)) throw new Refused(SAVE_FIRST);
}

const dirtyInMain = (path: string): boolean => path === docState.currentPath && docState.dirtyPaths.has(path);
const dirtyInSplit = (path: string): boolean => path === splitState.path && splitState.dirty;
const hasUnsavedEdits = (path: string): boolean => dirtyInMain(path) || dirtyInSplit(path);

/** Reloads the note in whichever editor shows it after its front matter changed on disk. */
async function reloadIfOpen(path: string): Promise<void> {
  if (path !== docState.currentPath && path !== splitState.path) return;
  const text = await readNoteText(path);
  if (path === docState.currentPath && !dirtyInMain(path)) {
    docState.savedOriginal = text;
    applyMainText(text, true);
    await runAnalysis(); // at once, so the outcome of the change is the status that stays
  }
  reloadSplitText(path, text);
}

async function writeMeta(entry: FileEntry, change: MetaChange): Promise<void> {
  checkWritable(entry);
  const meta = mergeMeta(entry, change);
  const stored = await invoke<NoteMeta>("set_note_meta", { path: entry.path, ...meta });
  entry.tags = stored.tags;
  entry.status = stored.status;
  entry.pinned = stored.pinned;
  await reloadIfOpen(entry.path);
}

const failureText = (error: unknown): string => (error instanceof Refused ? error.message : `meta error: ${errorText(error)}`);

function redrawAfterChange(): void {
  noteMeta.refreshPopover();
  renderNoteList();
  renderTagPane();
}

export async function applyNoteMeta(entry: FileEntry, change: MetaChange): Promise<void> {
  try {
    await writeMeta(entry, change);
  } catch (error) {
    setStatus(failureText(error));
    return;
  }
  redrawAfterChange();
  setStatus("metadata saved");
}

export async function applyMetaToNotes(entries: readonly FileEntry[], changeOf: (entry: FileEntry) => MetaChange): Promise<void> {
  for (const entry of entries) {
    try {
      await writeMeta(entry, changeOf(entry));
    } catch (error) {
      setStatus(failureText(error));
    }
  }
  redrawAfterChange();
  setStatus(`updated ${plural(entries.length, "note", entries.length > 1)}`);
}

/** The file-list entry of the note in the editor, if any. */
export const currentEntry = (): FileEntry | undefined =>
  docState.currentPath === null ? undefined : browser.files.find((e) => e.path === docState.currentPath);

export async function changeCurrentNoteMeta(change: MetaChange): Promise<void> {
  const entry = currentEntry();
  if (entry) await applyNoteMeta(entry, change);
}
