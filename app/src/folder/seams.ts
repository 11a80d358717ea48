// What the folder browser asks of the parts built on it, which fill these in at start-up: opening a
// folder asks the preferences and the plugin host, the note list asks the metadata actions.
import type { FileEntry } from "./model";

export interface VaultEvent {
  root: string;
  files: FileEntry[];
}

/** The parts of a folder's workspace configuration that the folder browser reads. */
export interface WorkspaceConfigLike {
  tagColors?: Record<string, string> | null;
  [key: string]: unknown;
}

export const folderLoad = {
  /** Loads and applies the folder's editor preferences, style sheet and key map; resolves with the configuration read, or null. */
  loadSettings: async (_root: string): Promise<WorkspaceConfigLike | null> => null,
  /** Switches the core plugins on and off for the folder. */
  applyCorePluginStates: async (_root: string): Promise<void> => {},
  /** Called in order after every load with the folder and its notes; neither awaited nor allowed to stop the page. */
  vaultLoadHooks: [] as ((event: VaultEvent) => unknown)[],
  /** Saves the folder's workspace configuration (tag colours and editor preferences). */
  saveWorkspaceConfig: async (): Promise<void> => {},
};

/** The metadata actions the note list offers; folder/index.ts puts them in when the browser starts. */
export const noteMeta = {
  /** Shows a note's context menu at a point of the window. */
  showMenu: (_x: number, _y: number, _entry: FileEntry): void => {},
  /** Redraws the current note's metadata popover, if it is open, from the note's entry. */
  refreshPopover: (): void => {},
};
