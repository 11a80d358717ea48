// The host-wide lists that plugins add to, each in registration order across all plugins. Some of
// them belong to other areas of the page (commands, transforms, side tabs, note hooks); the host
// holds them by reference so that an area can hand over its own list at start-up.
import type { Extension } from "@codemirror/state";
import { paletteCommands } from "../../palette/commands";
import { previewTransforms } from "../../preview/render";
import { sideTabHooks } from "../../ui/layout";
import { hooks } from "../../documents/state";
import type { NoteEvent, PreviewTransform, SearchProvider, VaultEvent } from "./types";

export const registries = {
  paletteCommands,
  pluginExtensions: [] as Extension[],
  previewTransforms: previewTransforms as PreviewTransform[],
  sideTabHooks,
  searchProviders: [] as SearchProvider[],
  noteOpenHooks: hooks.noteOpen as ((event: NoteEvent) => unknown)[],
  noteSaveHooks: hooks.noteSave as ((event: NoteEvent) => unknown)[],
  beforeSaveHooks: hooks.beforeSave,
  vaultLoadHooks: [] as ((event: VaultEvent) => unknown)[],
};

/** Removes the first occurrence of each item of `items` from `list`. */
export function removeEach<T>(list: T[], items: readonly T[]): void {
  for (const item of items) {
    const at = list.indexOf(item);
    if (at >= 0) list.splice(at, 1);
  }
}

