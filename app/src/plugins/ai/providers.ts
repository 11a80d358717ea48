// The AI assistant's provider table and its settings file, as far as other parts of the page read them.
import { invoke } from "../../platform/ipc";

export interface AiProvider {
  id: string;
  defaultModel: string;
  /** Absent for providers that are reached at their fixed public address. */
  defaultBaseUrl?: string;
}

export const OLLAMA_DEFAULT_BASE_URL = "http://127.0.0.1:11434";

const OLLAMA: AiProvider = { id: "ollama", defaultModel: "llama3.1:8b", defaultBaseUrl: OLLAMA_DEFAULT_BASE_URL };

export const AI_PROVIDERS: readonly AiProvider[] = [
  OLLAMA,
  { id: "claude", defaultModel: "claude-opus-4-8" },
  { id: "openai", defaultModel: "gpt-4o" },
  { id: "gemini", defaultModel: "gemini-1.5-pro" },
  { id: "openai-compat", defaultModel: "gpt-4o", defaultBaseUrl: "" },
];

/** The row of a provider id; an unknown id gives the first row. */
export function providerById(id: string): AiProvider {
  return AI_PROVIDERS.find((p) => p.id === id) ?? OLLAMA;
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
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return settings;
  }
  if (typeof data !== "object" || data === null || Array.isArray(data)) return settings;
  const record = data as Record<string, unknown>;
  if (typeof record.provider === "string" && record.provider !== "") settings.provider = record.provider;
  if (typeof record.model === "string" && record.model !== "") settings.model = record.model;
  return settings;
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
