// The music plugin's per-folder settings: .quorin/carnatic/settings.json, read into one live record
// that every music tool reads at the moment it acts.
import type { PluginApi } from "../host/types";

export const instrumentIds = ["veena", "violin", "flute", "harmonium", "sine"] as const;

export interface MusicSettings {
  defaultSa: number;
  defaultTempo: number;
  defaultRaga: string;
  defaultTala: string;
  droneFirstSwara: string;
  droneFineCents: number;
  gamakaPlayback: boolean;
  instrument: string;
  shrutiVolume: number;
  shrutiDurMin: number;
  shrutiTala: string;
  shrutiBpm: number;
  shrutiRef: number;
  shrutiPreset: string;
  droneVoice: string;
  droneSamplePath: string;
  droneSampleRootHz: number;
  separationModelPath: string;
  /** Keys the file holds beyond these stay in the record and are written back. */
  [extra: string]: unknown;
}

export const defaultMusicSettings: Readonly<MusicSettings> = Object.freeze({
  defaultSa: 0,
  defaultTempo: 80,
  defaultRaga: "",
  defaultTala: "",
  droneFirstSwara: "Pa",
  droneFineCents: 0,
  gamakaPlayback: true,
  instrument: "veena",
  shrutiVolume: 0.8,
  shrutiDurMin: 15,
  shrutiTala: "",
  shrutiBpm: 72,
  shrutiRef: 440,
  shrutiPreset: "Pa",
  droneVoice: "synth",
  droneSamplePath: "",
  droneSampleRootHz: 261.63,
  separationModelPath: "",
});

export const defaultSettingsCopy = (): MusicSettings => ({ ...defaultMusicSettings });

/** The live record; replaced by every finished load, edited in place by the dialogs. */
export let currentSettings: MusicSettings = defaultSettingsCopy();

export function setCurrentSettings(settings: MusicSettings): void {
  currentSettings = settings;
}

type SettingsHost = Pick<PluginApi, "storageDir" | "invoke">;

const settingsPath = (api: SettingsHost): string | null => {
  const dir = musicSettingsFolder(api);
  return dir === null ? null : `${dir}/settings.json`;
};

/** The defaults overwritten by the file's keys; an unknown instrument reads as the veena. */
export function settingsFromText(text: string): MusicSettings {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return defaultSettingsCopy();
  }
  if (data === null || typeof data !== "object" || Array.isArray(data)) return defaultSettingsCopy();
  const settings: MusicSettings = { ...defaultMusicSettings, ...(data as Record<string, unknown>) };
  if (!(instrumentIds as readonly unknown[]).includes(settings.instrument)) settings.instrument = "veena";
  return settings;
}

/** The folder's settings, or the defaults without a folder or a readable file; never fails. */
export async function loadMusicSettings(api: SettingsHost): Promise<MusicSettings> {
  const path = settingsPath(api);
  if (path === null) return defaultSettingsCopy();
  try {
    return settingsFromText(await api.invoke<string>("load_document", { path }));
  } catch {
    return defaultSettingsCopy();
  }
}

/** Writes the record into the folder; nothing happens without a folder and a failure is ignored. */
export async function saveMusicSettings(api: SettingsHost, settings: MusicSettings): Promise<void> {
  const path = settingsPath(api);
  if (path === null) return;
  try {
    await api.invoke("write_file", { path, contents: JSON.stringify(settings, null, 2) });
  } catch {
    // A settings file that cannot be written keeps the folder's old one; the live record stays.
  }
}

/** Counts the loads started: only the newest one's result becomes the live record. */
let loadsStarted = 0;
/** Tools bound to the folder that was open when they opened; each hears of every load's folder. */
const folderWatchers = new Set<(dir: string | null) => void>();

/** The folder the settings belong to now (its storage folder), null without one. */
export const musicSettingsFolder = (api: SettingsHost): string | null => api.storageDir("carnatic");

/** Calls `watch` with the storage folder of every load started from now on; the answer stops it. */
export function watchMusicSettingsFolder(watch: (dir: string | null) => void): () => void {
  folderWatchers.add(watch);
  return () => folderWatchers.delete(watch);
}

/**
 * Starts a load whose result becomes the live record when it finishes, unless a newer load started
 * meanwhile: when two folders' loads race, the folder opened last wins, whichever file came first.
 */
export function reloadMusicSettings(api: SettingsHost): void {
  const load = ++loadsStarted;
  const dir = musicSettingsFolder(api);
  for (const watch of [...folderWatchers]) watch(dir);
  void loadMusicSettings(api).then((settings) => {
    if (load === loadsStarted) setCurrentSettings(settings);
  });
}
