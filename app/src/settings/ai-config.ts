// The AI assistant's provider table and the format of the folder's AI settings file
// (.quorin/ai/config.json). The AI plugin keeps its state in that file; AI tagging of notes reads the
// provider and model from it.
import { invoke } from "../platform/ipc";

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

export const OLLAMA: AiProvider = {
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
