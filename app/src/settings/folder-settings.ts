// A folder's own settings, applied when it is opened: editor preferences, custom style sheet and
// key map. The reading commands answer defaults on their own; a failed call counts the same.
import { defaultPrefs, setCurrentPrefs } from "../editor/prefs";
import { configSources, prefsFromConfig } from "./config";
import { applyCustomCss } from "./custom-css";
import { applyKeymap } from "./keys";

/** What the page does once the preferences changed: the editor and the page follow them. */
export const prefsTarget = { apply: (): void => {} };

export interface LoadedConfig {
  tagColors: Record<string, string>;
  [key: string]: unknown;
}

async function ask<T>(command: string, root: string): Promise<T | null> {
  try {
    return (await configSources.invoke(command, { root })) as T;
  } catch {
    return null;
  }
}

/** Loads and applies the folder's settings; resolves with its configuration, or null when it could not be read. */
export async function loadFolderSettings(root: string): Promise<LoadedConfig | null> {
  const config = await ask<Record<string, unknown>>("load_workspace_config", root);
  setCurrentPrefs(config ? prefsFromConfig(config.editor) : { ...defaultPrefs });
  prefsTarget.apply();
  applyCustomCss((await ask<string>("load_custom_css", root)) ?? "");
  const keymap = await ask<Record<string, unknown>>("load_keymap", root);
  applyKeymap(keymap !== null && typeof keymap === "object" ? keymap : {});
  if (!config) return null;
  const colours = config.tagColors;
  return { ...config, tagColors: colours !== null && typeof colours === "object" ? (colours as Record<string, string>) : {} };
}
