// Writing tags, status and the pinned flag into notes' front matter, one note at a time.
import { invoke } from "../platform/ipc";
import { docState, errorText } from "../documents/state";
import { applyMainText } from "../documents/documents";
import { setStatus } from "../ui/status";
import { browser, readNoteText, renderNoteList, renderTagPane } from "../folder/browser";
import { plural, type FileEntry } from "../folder/model";
import { ENCRYPTED_META, SAVE_FIRST, mergeMeta, metadataAllowed, type MetaChange, type NoteMeta } from "./meta";
import { refreshMetaPopover } from "./popover";

/** Thrown for a change the page refuses before asking the native side. */
class Refused extends Error {}

function checkWritable(entry: FileEntry): void {
  if (!metadataAllowed(entry)) throw new Refused(ENCRYPTED_META);
  // The editor's text would put the old front matter back at the next save.
  if (entry.path === docState.currentPath && docState.dirtyPaths.has(entry.path)) throw new Refused(SAVE_FIRST);
}

/** Reloads the open note after its front matter changed on disk; it had no unsaved changes. */
async function reloadIfOpen(path: string): Promise<void> {
  if (path !== docState.currentPath) return;
  const text = await readNoteText(path);
  if (docState.currentPath !== path || docState.dirtyPaths.has(path)) return;
  docState.savedOriginal = text;
  applyMainText(text);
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
  refreshMetaPopover();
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
