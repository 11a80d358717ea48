// @vitest-environment jsdom
// The AI plugin in the real plugin host and page skeleton: registration, the commands, and the chat
// with its streamed reply, against a scripted ai_chat_stream.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it } from "vitest";
import { loadPlugin, loadedPlugins, runCommand, setHostPage } from "../../src/plugins/host/host";
import { registries } from "../../src/plugins/host/registries";
import { activateSideTab, wireSideTabs } from "../../src/ui/layout";
import { lookUpPage } from "../../src/ui/page";
import { aiPlugin } from "../../src/plugins/ai/index";
import { aiState } from "../../src/plugins/ai/providers";
import { forgetKeys } from "../../src/plugins/ai/keystore";
import { chatMessages, noteContext, resetPanel, sendChatMessage } from "../../src/plugins/ai/panel";
import { fakeHost, settle, type FakeHost } from "./ai-fixtures";

Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

const SKELETON = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");
let host: FakeHost;

function loadPage(doc = ""): void {
  document.documentElement.innerHTML = SKELETON.replace(/^[\s\S]*?<html[^>]*>/, "").replace(/<\/html>[\s\S]*$/, "");
  lookUpPage();
  wireSideTabs();
  host = fakeHost({ doc });
  host.answers.set("ai_ollama_models", () => ["llama3.1:8b", "qwen3:4b"]);
  setHostPage({
    editor: () => host.view!,
    setPluginExtensions: () => {},
    setDocument: () => {},
    openPath: () => {},
    refreshFiles: () => {},
    currentPath: () => null,
    folderRoot: () => host.root,
    files: () => [],
    setStatus: (text) => host.api.setStatus(text),
    createNoteFromTemplate: () => {},
    invoke: (command, args) => host.api.invoke(command, args),
    activateSideTab,
    sideTabs: () => document.querySelector<HTMLElement>(".side-tabs")!,
    sidebarBody: () => document.getElementById("sidebarBody")!,
  });
}

const q = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
const bubbles = () => [...document.querySelectorAll(".ai-msg")].map((b) => [b.className, b.textContent]);

async function openPanel(doc = "note text"): Promise<void> {
  loadPage(doc);
  await loadPlugin(aiPlugin);
  runCommand("ai.open");
  await settle();
}

function press(key: string, shiftKey = false): void {
  q("#pane-ai textarea").dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true }));
}

async function send(text: string) {
  q<HTMLTextAreaElement>("#pane-ai textarea").value = text;
  press("Enter");
  await settle();
  return host.streams.at(-1)!;
}

beforeEach(() => {
  loadedPlugins.clear();
  registries.paletteCommands.length = 0;
  resetPanel();
  forgetKeys();
  Object.assign(aiState, { provider: "ollama", model: "", baseUrls: {}, includeNote: false, history: [], busy: false });
});

describe("registration", () => {
  it("adds its style sheet, panel and seven commands, and the ask command opens a collapsed sidebar with the field filled", async () => {
    loadPage();
    q("#sidebar").classList.add("collapsed");
    await loadPlugin(aiPlugin);
    expect(document.querySelectorAll("#ai-css")).toHaveLength(1);
    expect(q('.side-tab[data-tab="ai"]').getAttribute("title")).toBe("AI");
    expect(registries.paletteCommands.map((c) => [c.id, c.title, c.hint])).toEqual([
      ["ai.open", "AI: open chat", "⌘⇧A"],
      ["ai.ask", "AI: ask about this note", ""],
      ["ai.research", "AI: research a topic", ""],
      ["ai.summarize", "AI: summarize selection", ""],
      ["ai.rewrite", "AI: rewrite selection", ""],
      ["ai.continue", "AI: continue writing", ""],
      ["ai.keys", "AI: manage API keys", ""],
    ]);
    runCommand("ai.ask");
    expect(q("#sidebar").classList.contains("collapsed")).toBe(false);
    expect(q("#pane-ai").classList.contains("active")).toBe(true);
    expect(q<HTMLTextAreaElement>("#pane-ai textarea").value).toBe("About this note: ");
    expect(document.activeElement).toBe(q("#pane-ai textarea"));
    expect(q<HTMLInputElement>(".ai-note input").checked).toBe(true);
    runCommand("ai.research");
    expect(aiState.includeNote).toBe(false);
    expect(q<HTMLTextAreaElement>("#pane-ai textarea").value).toBe("Research this topic and give a cited overview: ");
  });

  it("offers Ollama's own models, and switching to a provider without a key hints at setting one", async () => {
    await openPanel();
    await settle();
    expect([...document.querySelectorAll("#ai-model-list option")].map((o) => (o as HTMLOptionElement).value)).toEqual(["llama3.1:8b", "qwen3:4b"]);
    expect(q<HTMLInputElement>(".ai-head input[style]").placeholder).toBe("Base URL — http://127.0.0.1:11434 (or LAN / Ollama cloud host)");
    expect(q(".ai-key span").textContent).toBe("🔑 no key (optional)");
    const select = q<HTMLSelectElement>(".ai-head select");
    select.value = "gemini";
    select.dispatchEvent(new Event("change"));
    expect(host.statuses.at(-1)).toBe("Gemini: set an API key (🔑 Set key) to enable it.");
    expect(aiState).toMatchObject({ provider: "gemini", model: "gemini-1.5-pro" });
    expect(q(".ai-key span").textContent).toBe("🔑 no key set");
    expect(q<HTMLInputElement>(".ai-model").value).toBe("gemini-1.5-pro");
    expect(document.querySelectorAll(".ai-head input")).toHaveLength(1);
    await settle();
    expect(JSON.parse(host.files.get("/notes/.quorin/ai/config.json")!)).toEqual({ provider: "gemini", model: "gemini-1.5-pro", baseUrls: {} });
  });
  it("asks Ollama for its models again after a failed ask, until a list arrives, which it keeps", async () => {
    loadPage();
    const asked: unknown[] = [];
    host.answers.set("ai_ollama_models", ({ baseUrl }) => {
      asked.push(baseUrl);
      if (baseUrl !== "http://lan:11434") throw "ollama error: connection refused";
      return ["qwen3:4b"];
    });
    await loadPlugin(aiPlugin);
    runCommand("ai.open");
    await settle();
    expect(document.querySelectorAll("#ai-model-list option")).toHaveLength(0);
    const base = q<HTMLInputElement>(".ai-head input[style]");
    base.value = "http://lan:11434";
    base.dispatchEvent(new Event("change"));
    await settle();
    expect([...document.querySelectorAll("#ai-model-list option")].map((o) => (o as HTMLOptionElement).value)).toEqual(["qwen3:4b"]);
    runCommand("ai.open");
    await settle();
    expect(asked).toEqual(["http://127.0.0.1:11434", "http://lan:11434"]);
  });
});

describe("chat", () => {
  it("sends on Enter, not on Shift+Enter or blanks, and streams the reply into its bubble", async () => {
    await openPanel();
    q<HTMLTextAreaElement>("#pane-ai textarea").value = "   ";
    press("Enter");
    press("Enter", true);
    await settle();
    expect(host.streams).toEqual([]);
    const call = await send("Hi there ");
    expect(q<HTMLTextAreaElement>("#pane-ai textarea").value).toBe("");
    expect(call.args).toMatchObject({
      provider: "ollama",
      model: "llama3.1:8b",
      baseUrl: "http://127.0.0.1:11434",
      apiKey: null,
      system: null,
      messages: [{ role: "user", content: "Hi there " }],
    });
    expect(bubbles()).toEqual([["ai-msg ai-user", "Hi there "], ["ai-msg ai-bot", "…"]]);
    expect(q<HTMLButtonElement>(".ai-send").disabled).toBe(true);
    call.piece("Hel");
    call.piece("lo");
    expect(bubbles()[1]).toEqual(["ai-msg ai-bot", "Hello"]);
    call.resolve();
    await settle();
    expect(q<HTMLButtonElement>(".ai-send").disabled).toBe(false);
    expect(aiState.history).toEqual([{ role: "user", content: "Hi there " }, { role: "assistant", content: "Hello" }]);
  });

  it("keeps the draft typed during a reply, its caret and focus, when the panel is drawn again", async () => {
    await openPanel();
    const call = await send("q");
    const typing = q<HTMLTextAreaElement>("#pane-ai textarea");
    typing.value = "half a thought";
    typing.focus();
    typing.setSelectionRange(5, 6);
    call.resolve();
    await settle();
    const field = q<HTMLTextAreaElement>("#pane-ai textarea");
    expect(field).not.toBe(typing);
    expect([field.value, field.selectionStart, field.selectionEnd, document.activeElement === field]).toEqual(["half a thought", 5, 6, true]);
  });

  it("keeps streaming into the bubble of a redrawn panel", async () => {
    await openPanel();
    const call = await send("q");
    call.piece("one\ntw");
    runCommand("ai.open");
    call.piece("o\n\nthree");
    expect(bubbles()[1]).toEqual(["ai-msg ai-bot", "one\ntwo\n\nthree"]);
    // One block per line, so a piece lays out only its own line again.
    expect([...q(".ai-bot").children].map((line) => line.textContent)).toEqual(["one\n", "two\n", "\n", "three"]);
    call.resolve();
    await settle();
  });

  it("turns a failure into an error turn that later messages leave out, and an empty reply into a note", async () => {
    await openPanel();
    const failed = await send("first");
    failed.reject("ollama error 401 Unauthorized: <b>no</b>");
    await settle();
    expect(bubbles()).toEqual([["ai-msg ai-user", "first"], ["ai-msg ai-err", "ollama error 401 Unauthorized: <b>no</b>"]]);
    expect(q(".ai-err").children).toHaveLength(0);
    const empty = await send("second");
    expect(empty.args.messages).toEqual([{ role: "user", content: "first" }, { role: "user", content: "second" }]);
    empty.resolve();
    await settle();
    expect(bubbles().at(-1)).toEqual(["ai-msg ai-bot", "(empty response)"]);
  });

  it("sends the note as system text only when it has more than blanks, cut at a whole character", () => {
    expect(noteContext(" \n\t")).toBeNull();
    expect(noteContext("# N")).toBe('The user is working on this note. Use it as context when relevant:\n\n"""\n# N\n"""');
    const long = "a".repeat(23_999) + "😀" + "tail";
    expect(noteContext(long)).toBe(`The user is working on this note. Use it as context when relevant:\n\n"""\n${"a".repeat(23_999)}\n"""`);
    expect(noteContext("b".repeat(30_000))).toContain(`"""\n${"b".repeat(24_000)}\n"""`);
  });

  it("sends the open note with the message when asked to", async () => {
    await openPanel("The note.");
    q<HTMLInputElement>(".ai-note input").click();
    const call = await send("what?");
    expect(call.args.system).toBe('The user is working on this note. Use it as context when relevant:\n\n"""\nThe note.\n"""');
    call.resolve();
    await settle();
  });

  it("builds the messages from every turn but the pending and error ones", () => {
    const pending = { role: "assistant" as const, content: "par" };
    const history = [
      { role: "user" as const, content: "a" },
      { role: "error" as const, content: "e" },
      { role: "assistant" as const, content: "b" },
      pending,
    ];
    expect(chatMessages(history, pending)).toEqual([{ role: "user", content: "a" }, { role: "assistant", content: "b" }]);
  });

  it("refuses a send while a reply streams, and a send without the plugin's host", async () => {
    await sendChatMessage("nobody");
    await openPanel();
    const call = await send("one");
    await sendChatMessage("two");
    expect(host.streams).toHaveLength(1);
    call.resolve();
    await settle();
  });
});
