// The AI assistant's provider table, its one in-memory state and the folder's settings file. AI
// tagging reads the same file and table, through loadAiSettings and baseUrlFor.
import { invoke } from "../../platform/ipc";
import type { PluginApi } from "../host/types";

export interface AiProvider {
  id: string;
  label: string;
  defaultModel: string;
  /** A stored key is required before any request. */
  needsKey?: boolean;
  /** A key may be stored but is optional. */
  allowsKey?: boolean;
  /** The panel shows a base-URL field. */
  needsBaseUrl?: boolean;
  /** Absent for providers that are reached at their fixed public address. */
  defaultBaseUrl?: string;
  /** Suggestions for the model field; Ollama's come from its server. */
  models?: readonly string[];
}

/** Also the native side's default, so a request without a base URL reaches the same server. */
export const OLLAMA_DEFAULT_BASE_URL = "http://127.0.0.1:11434";

const OLLAMA: AiProvider = {
  id: "ollama",
  label: "Ollama (local / LAN / cloud)",
  defaultModel: "llama3.1:8b",
  allowsKey: true,
  needsBaseUrl: true,
  defaultBaseUrl: OLLAMA_DEFAULT_BASE_URL,
};

export const AI_PROVIDERS: readonly AiProvider[] = [
  OLLAMA,
  {
    id: "claude",
    label: "Claude",
    defaultModel: "claude-opus-4-8",
    needsKey: true,
    models: ["claude-opus-4-8", "claude-sonnet-5", "claude-haiku-4-5-20251001", "claude-fable-5"],
  },
  {
    id: "openai",
    label: "ChatGPT (OpenAI)",
    defaultModel: "gpt-4o",
    needsKey: true,
    models: ["gpt-4o", "gpt-4o-mini", "gpt-4.1", "o3", "o4-mini"],
  },
  {
    id: "gemini",
    label: "Gemini",
    defaultModel: "gemini-1.5-pro",
    needsKey: true,
    models: ["gemini-1.5-pro", "gemini-1.5-flash", "gemini-2.0-flash", "gemini-2.5-pro"],
  },
  {
    id: "openai-compat",
    label: "OpenAI-compatible (Azure / OpenRouter / proxy)",
    defaultModel: "gpt-4o",
    needsKey: true,
    needsBaseUrl: true,
    defaultBaseUrl: "",
    models: ["gpt-4o", "gpt-4o-mini", "gpt-4.1"],
  },
];

/** The row of a provider id; an unknown id gives the first row. */
export function providerById(id: string): AiProvider {
  return AI_PROVIDERS.find((p) => p.id === id) ?? OLLAMA;
}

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

export interface AiConfig {
  provider?: string;
  model?: string;
  baseUrls?: Record<string, string>;
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const nonEmptyText = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);

/**
 * What a settings file's text holds that may be used: `provider` and `model` only as non-empty
 * texts, `baseUrls` only as a plain object whose text entries are kept. Anything else is absent.
 */
export function parseAiConfig(text: string): AiConfig {
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return {};
  }
  if (!isPlainObject(data)) return {};
  const config: AiConfig = {};
  const provider = nonEmptyText(data.provider);
  const model = nonEmptyText(data.model);
  if (provider !== undefined) config.provider = provider;
  if (model !== undefined) config.model = model;
  if (isPlainObject(data.baseUrls)) {
    const urls: Record<string, string> = {};
    for (const [id, url] of Object.entries(data.baseUrls)) if (typeof url === "string") urls[id] = url;
    config.baseUrls = urls;
  }
  return config;
}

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

/** What AI tagging reads of the AI settings file: the provider id and the model, nothing else. */
export interface AiSettings {
  provider: string;
  model: string;
}

/** Reads the settings from the file's text; anything unreadable keeps the defaults. */
export function parseAiSettings(text: string | null): AiSettings {
  const settings: AiSettings = { provider: "ollama", model: "" };
  if (text === null) return settings;
  const config = parseAiConfig(text);
  return { provider: config.provider ?? settings.provider, model: config.model ?? settings.model };
}

export const aiSettingsPath = (root: string): string => `${root}/.quorin/ai/config.json`;

export async function loadAiSettings(root: string): Promise<AiSettings> {
  let text: string | null = null;
  try {
    text = await invoke<string>("load_document", { path: aiSettingsPath(root) });
  } catch {
    // A folder without AI settings uses the defaults.
  }
  return parseAiSettings(text);
}

/** The base address sent with a tagging request: the provider row's own, null for a row without one. */
export function baseUrlFor(provider: AiProvider): string | null {
  return provider.defaultBaseUrl ?? null;
}
