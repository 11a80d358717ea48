// What opening a folder asks of the preferences and the plugin host, which fill these in at start-up.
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
