// The open folder's workspace configuration: reading its editor preferences as the page keeps them
// and saving tag colours and all nine editor keys back. The native reader refuses the whole record
// for one value of the wrong type, so every key is sent with its exact type.
import { currentPrefs, defaultPrefs, type EditorPrefs } from "../editor/prefs";

export interface WorkspaceConfig {
  tagColors: Record<string, string>;
  editor: EditorPrefs;
}

/** Where the configuration lives: filled at start-up from the folder browser. */
export const configSources = {
  folderRoot: (): string | null => null,
  tagColors: (): Readonly<Record<string, unknown>> => ({}),
  invoke: (_command: string, _args: Record<string, unknown>): Promise<unknown> => Promise.reject(new Error("no native layer")),
};

const UINT32_MAX = 4_294_967_295;

const uint = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isInteger(value) && value >= 0 && value <= UINT32_MAX ? value : fallback;

const text = (value: unknown): string => (typeof value === "string" ? value : "");

/**
 * A configuration's `editor` as the page keeps it: flags true only when true (wrapping on unless
 * false), texts only when texts, sizes that are missing or zero take their defaults.
 */
export function prefsFromConfig(editor: unknown): EditorPrefs {
  const e = editor !== null && typeof editor === "object" ? (editor as Record<string, unknown>) : {};
  const size = (value: unknown, fallback: number) => uint(value, 0) || fallback;
  return {
    lineNumbers: e.lineNumbers === true,
    highlightWhitespace: e.highlightWhitespace === true,
    rectangularSelection: e.rectangularSelection === true,
    theme: text(e.theme),
    fontSize: size(e.fontSize, defaultPrefs.fontSize),
    fontFamily: text(e.fontFamily),
    tabSize: size(e.tabSize, defaultPrefs.tabSize),
    lineWrap: e.lineWrap !== false,
    modalEditing: text(e.modalEditing),
  };
}

/**
 * The record save_workspace_config receives: string colours only, and all nine editor keys with
 * strict types (normalised the same way a folder's record is read).
 */
export function workspaceConfigPayload(tagColors: Readonly<Record<string, unknown>>, prefs: Readonly<EditorPrefs>): WorkspaceConfig {
  const colours: Record<string, string> = {};
  for (const [tag, colour] of Object.entries(tagColors)) if (typeof colour === "string") colours[tag] = colour;
  return { tagColors: colours, editor: prefsFromConfig(prefs) };
}

/** Saves the open folder's configuration, not awaited; a failure is silent. Without a folder nothing is sent. */
export function saveConfig(): Promise<void> {
  const root = configSources.folderRoot();
  if (!root) return Promise.resolve();
  const config = workspaceConfigPayload(configSources.tagColors(), currentPrefs);
  return configSources.invoke("save_workspace_config", { root, config }).then(
    () => {},
    () => {},
  );
}
