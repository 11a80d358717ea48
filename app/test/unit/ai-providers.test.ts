// The provider table's base-URL rule and the folder's settings file.
import { beforeEach, describe, expect, it } from "vitest";
import {
  aiConfigText,
  aiState,
  applyAiConfig,
  loadAiConfig,
  parseAiConfig,
  providerById,
  resolveBaseUrl,
  saveAiConfig,
  type AiChatState,
} from "../../src/plugins/ai/providers";
import { streamChat } from "../../src/plugins/ai/stream";
import { fakeHost, settle } from "./ai-fixtures";

const stateWith = (baseUrls: Record<string, string>): AiChatState => ({ ...aiState, baseUrls });

beforeEach(() => {
  Object.assign(aiState, { provider: "ollama", model: "llama3.1:8b", baseUrls: {} });
});

describe("resolveBaseUrl", () => {
  it.each([
    ["ollama", {}, "http://127.0.0.1:11434"],
    ["ollama", { ollama: "  http://lan:11434/ " }, "http://lan:11434/"],
    ["ollama", { ollama: "   " }, "http://127.0.0.1:11434"],
    ["openai-compat", {}, null],
    ["openai-compat", { "openai-compat": " \t" }, null],
    ["openai-compat", { "openai-compat": "https://proxy/v1" }, "https://proxy/v1"],
    ["claude", {}, null],
    // Written by hand for a row without a base-URL field: still sent.
    ["openai", { openai: "http://mirror/v1" }, "http://mirror/v1"],
    ["no-such-provider", {}, "http://127.0.0.1:11434"],
  ])("%s with %j gives %s", (id, urls, expected) => {
    expect(resolveBaseUrl(providerById(id), stateWith(urls))).toBe(expected);
  });
});

describe("the settings file", () => {
  it.each([
    ["only provider gemini", '{"provider":"gemini"}', { provider: "gemini", model: "llama3.1:8b", baseUrls: {} }],
    ["blanks and wrong types", '{"provider":"","model":3,"baseUrls":["x"]}', { provider: "ollama", model: "llama3.1:8b", baseUrls: {} }],
    ["an unknown id is kept", '{"provider":"mistral","model":"m"}', { provider: "mistral", model: "m", baseUrls: {} }],
    ["non-text base URLs are dropped", '{"baseUrls":{"ollama":"http://h","openai":7}}', { provider: "ollama", model: "llama3.1:8b", baseUrls: { ollama: "http://h" } }],
    ["invalid JSON", "{", { provider: "ollama", model: "llama3.1:8b", baseUrls: {} }],
    ["not an object", "[1]", { provider: "ollama", model: "llama3.1:8b", baseUrls: {} }],
    ["null baseUrls", '{"baseUrls":null}', { provider: "ollama", model: "llama3.1:8b", baseUrls: {} }],
  ])("%s", (_name, text, expected) => {
    const state = stateWith({});
    applyAiConfig(parseAiConfig(text), state);
    expect({ provider: state.provider, model: state.model, baseUrls: state.baseUrls }).toEqual(expected);
  });

  it("is written with its three keys in order, indented by two spaces", () => {
    const state = { ...stateWith({ "openai-compat": "https://p/v1" }), provider: "openai-compat", model: "gpt-4.1" };
    expect(aiConfigText(state)).toBe(
      '{\n  "provider": "openai-compat",\n  "model": "gpt-4.1",\n  "baseUrls": {\n    "openai-compat": "https://p/v1"\n  }\n}',
    );
  });

  it("reads and writes nothing without a folder; a second folder without a file keeps the first one's values", async () => {
    const none = fakeHost({ root: "" });
    await loadAiConfig(none.api);
    await saveAiConfig(none.api);
    expect(none.invoked).toEqual([]);

    const host = fakeHost({ root: "/a" });
    host.files.set("/a/.quorin/ai/config.json", '{"provider":"claude","model":"claude-sonnet-5","baseUrls":{"ollama":"http://x"}}');
    await loadAiConfig(host.api);
    host.root = "/b";
    await loadAiConfig(host.api);
    expect(aiState).toMatchObject({ provider: "claude", model: "claude-sonnet-5", baseUrls: { ollama: "http://x" } });
    await saveAiConfig(host.api);
    expect(host.writes.map((w) => w.path)).toEqual(["/b/.quorin/ai/config.json"]);
    expect(JSON.parse(host.writes[0]!.contents)).toEqual({ provider: "claude", model: "claude-sonnet-5", baseUrls: { ollama: "http://x" } });
  });
});

describe("requests right after a folder opens", () => {
  it("wait for the folder's settings, so they reach the folder's server", async () => {
    const host = fakeHost({ root: "/a" });
    host.files.set("/a/.quorin/ai/config.json", '{"model":"qwen3:4b","baseUrls":{"ollama":"http://lan:11434"}}');
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const invoke = host.api.invoke.bind(host.api);
    host.api.invoke = async <T,>(command: string, args?: Record<string, unknown>): Promise<T> => {
      if (command === "load_document") await gate;
      return invoke<T>(command, args);
    };
    void loadAiConfig(host.api);
    void streamChat(host.api, [{ role: "user", content: "hi" }], null, () => {});
    await settle();
    expect(host.streams).toEqual([]);
    release();
    await settle();
    expect(host.streams[0]!.args).toMatchObject({ provider: "ollama", model: "qwen3:4b", baseUrl: "http://lan:11434" });
  });
});
