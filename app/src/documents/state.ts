// The page's document state and the seams that later parts of the page fill in (folder browser,
// protected notes, plugin hooks). Everything here lives as long as the page.
import type { EditorView } from "@codemirror/view";

/** What the page needs of an editor instance. */
export interface EditorHandle {
  view: EditorView;
  getText(): string;
  /** A fresh state: another note, with no undo history. */
  setText(text: string): void;
  /** New text of the same note: the caret, the marks and the undo history stay. */
  reloadText(text: string): void;
  focus(): void;
}

/** The main editor also shows the analysis marks (UTF-16 offsets). */
export interface MainEditorHandle extends EditorHandle {
  setProblems(diags: { from: number; to: number; severity: string; message: string }[]): void;
}

export interface NoteEntry {
  path: string;
  rel: string;
  name: string;
  title: string;
  encrypted?: boolean;
}

export interface NoteEvent {
  path: string;
  content: string;
}

export const docState = {
  currentPath: null as string | null,
  savedOriginal: "",
  openTabs: [] as string[],
  dirtyPaths: new Set<string>(),
  unlockedPaths: new Set<string>(),
  /** True while the page itself replaces the main editor's text. */
  applyingText: false,
};

/** The open folder and its notes, kept by the folder browser. */
export const folder = {
  root: null as string | null,
  files: [] as NoteEntry[],
  /** Redraws the note list and the folder tree. */
  redrawLists: (): void => {},
  /** Reloads the file list, then redraws. */
  refreshFiles: async (): Promise<void> => {},
};

/** Hooks that the plugin host registers, run in registration order. */
export const hooks = {
  beforeSave: [] as ((e: NoteEvent) => unknown)[],
  noteSave: [] as ((e: NoteEvent) => void)[],
  noteOpen: [] as ((e: NoteEvent) => void)[],
};

/** Protected notes: the password prompt and the lock-on-close rule. */
export const protectedNotes = {
  /** Resolves with the password, or null when the user cancelled. Until a dialog is set, every prompt counts as cancelled. */
  askPassword: async (_message: string): Promise<string | null> => null,
  lockIfClosed: (_path: string): void => {},
};

/** Filled by the metadata popover: refreshes it when it is shown. */
export const metadata = { refreshIfShown: (): void => {} };

let main: MainEditorHandle | null = null;

export function setMainEditor(editor: MainEditorHandle): void {
  main = editor;
}

export function mainEditor(): MainEditorHandle {
  if (!main) throw new Error("the main editor has not been created");
  return main;
}

/** Runs each hook with the event, ignoring what it throws. */
export function fireHooks(list: readonly ((e: NoteEvent) => unknown)[], event: NoteEvent): void {
  for (const hook of list) {
    try {
      const result = hook(event);
      if (result instanceof Promise) result.catch(() => {});
    } catch {
      // A plugin's failure must not stop the page.
    }
  }
}
