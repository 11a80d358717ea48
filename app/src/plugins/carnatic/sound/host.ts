// What the sound tools reach above their own folder, handed down by the plugin: the host's commands,
// status line and storage folders, and the music settings as they are at the moment a tool acts.
import type { PluginApi } from "../../host/types";

export type SoundHost = Pick<PluginApi, "invoke" | "setStatus" | "storageDir">;

/** The settings the sound tools read; a missing one plays as its default. */
export interface SoundSettings {
  instrument?: unknown;
  gamakaPlayback?: unknown;
  separationModelPath?: unknown;
}

export let hostApi: SoundHost | null = null;
let readSettings: () => SoundSettings = () => ({});

export function setSoundHost(host: SoundHost | null): void {
  hostApi = host;
}

export function setSoundSettings(read: () => SoundSettings): void {
  readSettings = read;
}

export const soundSettings = (): SoundSettings => readSettings();
