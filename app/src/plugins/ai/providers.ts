// The AI assistant's one in-memory state and the folder's settings file as the panel reads and writes
// it. The provider table and the file's format live with the folder's other settings, where AI
// tagging reads them too.
import type { PluginApi } from "../host/types";
import { OLLAMA, parseAiConfig, type AiConfig, type AiProvider } from "../../settings/ai-config";

export {
  AI_PROVIDERS,
  OLLAMA_DEFAULT_BASE_URL,
  aiSettingsPath,
  baseUrlFor,
  loadAiSettings,
  parseAiConfig,
  parseAiSettings,
  providerById,
  type AiConfig,
  type AiProvider,
  type AiSettings,
} from "../../settings/ai-config";

export type ChatRole = "user" | "assistant" | "error";

export interface ChatTurn {
  role: ChatRole;
  content: string;
}

export interface AiChatState {
  provider: string;
  model: string;
  baseUrls: Record<string, string>;
  includeNote: boolean;
  history: ChatTurn[];
  busy: boolean;
}

/** The plugin's one state, for the page's life. */
export const aiState: AiChatState = {
  provider: OLLAMA.id,
  model: OLLAMA.defaultModel,
  baseUrls: {},
  includeNote: false,
  history: [],
  busy: false,
};

/** The base URL a request sends: the stored one trimmed, else the row's own, else none. */
export function resolveBaseUrl(provider: AiProvider, state: AiChatState = aiState): string | null {
  const stored = Object.hasOwn(state.baseUrls, provider.id) ? state.baseUrls[provider.id] : undefined;
  const trimmed = typeof stored === "string" ? stored.trim() : "";
  if (trimmed !== "") return trimmed;
  return provider.defaultBaseUrl ? provider.defaultBaseUrl : null;
}

/** The model a request sends: the chosen one, or the row's default when none is chosen. */
export const requestModel = (provider: AiProvider, state: AiChatState = aiState): string => state.model || provider.defaultModel;

/** Values the file lacks keep the state's current ones. */
export function applyAiConfig(config: AiConfig, state: AiChatState = aiState): void {
  if (config.provider !== undefined) state.provider = config.provider;
  if (config.model !== undefined) state.model = config.model;
  if (config.baseUrls !== undefined) state.baseUrls = config.baseUrls;
}

export function aiConfigText(state: AiChatState = aiState): string {
  return JSON.stringify({ provider: state.provider, model: state.model, baseUrls: state.baseUrls }, null, 2);
}

export const AI_STORAGE = "ai";
const configPath = (dir: string) => `${dir}/config.json`;

let lastConfigRead: Promise<void> = Promise.resolve();

/** Settles once the latest read of the settings file has been applied. */
export const aiConfigRead = (): Promise<void> => lastConfigRead;

/** Reads the open folder's settings into the state; a missing or broken file changes nothing. */
export function loadAiConfig(api: PluginApi): Promise<void> {
  lastConfigRead = readAiConfig(api);
  return lastConfigRead;
}

async function readAiConfig(api: PluginApi): Promise<void> {
  const dir = api.storageDir(AI_STORAGE);
  if (dir === null) return;
  let text: string;
  try {
    text = await api.invoke<string>("load_document", { path: configPath(dir) });
  } catch {
    return;
  }
  applyAiConfig(parseAiConfig(text));
}

/** Writes the state's settings into the open folder; a failed write keeps only the in-memory change. */
export async function saveAiConfig(api: PluginApi): Promise<void> {
  const dir = api.storageDir(AI_STORAGE);
  if (dir === null) return;
  try {
    await api.invoke("write_file", { path: configPath(dir), contents: aiConfigText() });
  } catch {
    // Nothing to report: the settings stay in memory until the next change writes them.
  }
}
