// The AI panel through the bridge against fake model servers: Ollama's model list and a streamed
// chat, an OpenAI-compatible provider with an encrypted key, a refused key, a wrong passphrase after
// a reload, and a continuation streamed into a note that is left mid-stream. Screenshots of the
// panel and the key manager go to test-results/.
import assert from "node:assert/strict";
import { createDecipheriv, pbkdf2Sync } from "node:crypto";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openFolderInPage, waitForStatus } from "./harness.mjs";
import { startFakeProvider } from "./fake-providers.mjs";

// The bridge's HTTP client would otherwise send the test's requests to a proxy.
for (const name of ["http_proxy", "https_proxy", "all_proxy", "no_proxy"]) {
  delete process.env[name];
  delete process.env[name.toUpperCase()];
}

const shots = new URL("../../test-results/", import.meta.url);

/** Opens a keys.json envelope the way any AES-GCM library would. */
function openEnvelope(envelope, passphrase, salt) {
  const body = Buffer.from(envelope.slice("QUORIN-ENC:v1:".length), "base64");
  const key = pbkdf2Sync(passphrase, Buffer.from(salt, "base64"), 210_000, 32, "sha256");
  const decipher = createDecipheriv("aes-256-gcm", key, body.subarray(0, 12));
  decipher.setAuthTag(body.subarray(body.length - 16));
  return Buffer.concat([decipher.update(body.subarray(12, body.length - 16)), decipher.final()]).toString("utf8");
}

describe("AI panel", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page, ollama, openai;
  const call = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js"))[n](...a), [name, args]);
  const editorText = () => call("mainEditorText");
  const command = async (title) => {
    await page.keyboard.press("Control+Shift+p");
    await page.waitForSelector("#palette:not(.hidden)");
    await page.keyboard.type(title);
    await page.keyboard.press("Enter");
  };
  const sendChat = async (text) => {
    await page.fill("#pane-ai textarea", text);
    await page.press("#pane-ai textarea", "Enter");
  };
  const idle = () => page.waitForSelector("#pane-ai .ai-send:not([disabled])");
  const lastBubble = (cls) => page.$$eval(`#pane-ai .${cls}`, (all) => all.at(-1)?.textContent ?? null);

  before(async () => {
    ollama = await startFakeProvider("ollama", { models: ["llama3.1:8b", "qwen3:4b"] });
    openai = await startFakeProvider("openai");
    folder = await mkdtemp(join(tmpdir(), "quorin-ai-"));
    await writeFile(join(folder, "note.md"), "# Note\n\nFirst line");
    await writeFile(join(folder, "other.md"), "# Other\n");
    await mkdir(join(folder, ".quorin", "ai"), { recursive: true });
    await writeFile(join(folder, ".quorin", "ai", "config.json"), JSON.stringify({ provider: "ollama", baseUrls: { ollama: ollama.url } }));
    ({ bridge, browser, page } = await openFolderInPage(folder));
    await mkdir(shots, { recursive: true });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    await ollama?.close();
    await openai?.close();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("Ctrl+Shift+A opens the collapsed pane, Ollama's models fill the list and a chat streams in", async () => {
    await page.click("#sidebarBtn");
    await page.waitForSelector("#sidebar.collapsed", { state: "attached" });
    await page.keyboard.press("Control+Shift+A");
    await page.waitForSelector("#sidebar:not(.collapsed) #pane-ai.active .ai-wrap");
    await page.waitForFunction(() => document.querySelectorAll("#ai-model-list option").length === 2);
    assert.deepEqual(
      await page.$$eval("#ai-model-list option", (all) => all.map((o) => o.value)),
      ["llama3.1:8b", "qwen3:4b"],
    );
    ollama.script = { pieces: ["Hel", "lo ", "there"], delayMs: 30 };
    await sendChat("Say hi");
    await idle();
    assert.equal(await lastBubble("ai-bot"), "Hello there");
    const chat = ollama.requests.at(-1);
    assert.equal(chat.path, "/api/chat");
    assert.deepEqual(chat.body, { messages: [{ content: "Say hi", role: "user" }], model: "llama3.1:8b", stream: true });
    await page.screenshot({ path: new URL("ai-panel.png", shots).pathname });
  });

  it("continue streams into the note, and opening another note mid-stream leaves that one and its file untouched", async () => {
    await call("openPath", join(folder, "note.md"));
    await page.evaluate(async () => {
      const view = (await import("/assets/main.js")).mainEditorView();
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    });
    ollama.script = { pieces: Array.from({ length: 40 }, () => " w"), delayMs: 40 };
    const replies = ollama.requests.length;
    await command("AI: continue writing");
    // Polled from here: a page-side predicate that returns a promise counts as true at once.
    for (let tries = 0; !(await editorText()).startsWith("# Note\n\nFirst line\n w"); tries++) {
      assert.ok(tries < 200, "the continuation never reached the note");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    // Picked by content: with every browser test file running at once, the fake server's port may be
    // one that another file's closed fake had, so a late request of that file could land here too.
    const continues = ollama.requests.slice(replies).filter((r) => r.body?.messages?.some((m) => m.content.startsWith("Continue this note")));
    const log = ollama.requests.map((r) => [r.path, r.body?.messages?.map((m) => `${m.role}: ${m.content.slice(0, 40)}`)]);
    assert.equal(continues.length, 1, `requests since the command (from ${replies}): ${JSON.stringify(log)}`);
    assert.deepEqual(continues[0].body.messages.map((m) => m.role), ["system", "user"]);
    assert.equal(continues[0].body.messages[1].content, "Continue this note:\n\n# Note\n\nFirst line");
    await call("openPath", join(folder, "other.md"));
    await waitForStatus(page, "AI continue stopped: the note in the editor changed", { timeout: 10_000 });
    assert.equal(await editorText(), "# Other\n");
    assert.equal(await readFile(join(folder, "other.md"), "utf8"), "# Other\n");
    assert.equal(await readFile(join(folder, "note.md"), "utf8"), "# Note\n\nFirst line");
  });

  it("an OpenAI-compatible provider gets the key encrypted under a new passphrase, and a 401 shows as an error turn", async () => {
    await page.selectOption("#pane-ai .ai-head select", "openai-compat");
    await waitForStatus(page, "OpenAI-compatible (Azure / OpenRouter / proxy): set an API key (🔑 Set key) to enable it.");
    const base = page.locator('#pane-ai .ai-head input[placeholder^="Base URL"]');
    await base.fill(` ${openai.url} `);
    await base.dispatchEvent("change");
    openai.script = { pieces: ["Key ", "works"], delayMs: 10 };
    await sendChat("hello");
    await page.waitForSelector(".pass-back .pass-in2");
    await page.fill(".pass-back .pass-in", "secret phrase");
    await page.fill(".pass-back .pass-in2", "secret phrase");
    await page.click(".pass-back .pass-ok");
    await page.waitForSelector('.pass-back .pass-in[placeholder="API key"]');
    await page.fill(".pass-back .pass-in", "  sk-e2e-123 ");
    await page.click(".pass-back .pass-ok");
    await idle();
    await page.waitForFunction(() => [...document.querySelectorAll("#pane-ai .ai-bot")].at(-1)?.textContent === "Key works");
    const request = openai.requests.at(-1);
    assert.equal(request.path, "/v1/chat/completions");
    assert.equal(request.headers.authorization, "Bearer sk-e2e-123");
    assert.deepEqual(request.body.messages.at(-1), { content: "hello", role: "user" });

    const store = JSON.parse(await readFile(join(folder, ".quorin", "ai", "keys.json"), "utf8"));
    assert.match(store.salt, /^[A-Za-z0-9+/]{22}==$/);
    assert.equal(openEnvelope(store.keys["openai-compat"], "secret phrase", store.salt), "sk-e2e-123");
    const config = JSON.parse(await readFile(join(folder, ".quorin", "ai", "config.json"), "utf8"));
    assert.deepEqual(config, { provider: "openai-compat", model: "gpt-4o", baseUrls: { ollama: ollama.url, "openai-compat": openai.url } });

    openai.script = { status: 401, body: '{"error":{"message":"bad <key>"}}' };
    await sendChat("again");
    await page.waitForSelector("#pane-ai .ai-err");
    assert.equal(await lastBubble("ai-err"), 'openai-compat error 401 Unauthorized: {"error":{"message":"bad <key>"}}');

    await command("AI: manage API keys");
    await page.waitForSelector(".ai-keys-list");
    assert.equal(await page.textContent('.ai-key-row[data-p="openai-compat"] .ai-key-st'), "🔓 ready");
    await page.screenshot({ path: new URL("ai-key-manager.png", shots).pathname });
    await page.click(".pass-back .pass-ok");
  });

  it("after a reload the stored key is locked and a wrong passphrase is refused", async () => {
    await page.reload();
    await page.waitForSelector("body[data-ready=true]");
    await control(bridge, "/__test/dialog", { open: [folder] });
    await page.click("#openFolderBtn");
    await page.waitForFunction(() => /^vault: \d+ files$/.test(document.getElementById("status")?.textContent ?? ""));
    await page.keyboard.press("Control+Shift+A");
    await page.waitForFunction(() => document.querySelector("#pane-ai .ai-key span")?.textContent === "🔒 key locked");
    await page.click("#pane-ai .ai-key-btn");
    await page.waitForSelector(".pass-back .pass-in");
    assert.equal(await page.textContent(".pass-back .pass-ok"), "Unlock");
    await page.fill(".pass-back .pass-in", "secret phrasE");
    await page.click(".pass-back .pass-ok");
    await waitForStatus(page, "Wrong passphrase", { timeout: 10_000 });
    assert.equal(await page.textContent("#pane-ai .ai-key span"), "🔒 key locked");
  });

  it("Escape closes the key manager, and Tab keeps to the passphrase dialog so no key reaches the note", async () => {
    await call("openPath", join(folder, "other.md"));
    await command("AI: manage API keys");
    await page.waitForSelector(".ai-keys-list");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Done");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".pass-back", { state: "detached" });

    await page.click("#pane-ai .ai-key-btn");
    await page.waitForSelector(".pass-back .pass-in");
    const focused = () => page.evaluate(() => document.activeElement?.className ?? "");
    const seen = [];
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      seen.push(await focused());
    }
    assert.deepEqual(seen, ["pass-cancel", "pass-ok", "pass-in", "pass-cancel", "pass-in", "pass-ok"]);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.type("typed");
    assert.equal(await page.inputValue(".pass-back .pass-in"), "typed");
    assert.equal(await editorText(), "# Other\n");
    await page.keyboard.press("Escape");
    await page.waitForSelector(".pass-back", { state: "detached" });
  });

  it("Set key in a folder whose key file cannot be written says why and changes nothing else", async () => {
    const locked = await mkdtemp(join(tmpdir(), "quorin-ai-locked-"));
    try {
      await writeFile(join(locked, "a.md"), "a\n");
      await mkdir(join(locked, ".quorin", "ai", "keys.json"), { recursive: true });
      await writeFile(join(locked, ".quorin", "ai", "config.json"), JSON.stringify({ provider: "gemini" }));
      await control(bridge, "/__test/dialog", { open: [locked] });
      await page.click("#openFolderBtn");
      await waitForStatus(page, "vault: 1 files");
      await page.keyboard.press("Control+Shift+A");
      await page.waitForFunction(() => document.querySelector("#pane-ai .ai-key span")?.textContent === "🔑 no key set");
      await page.click("#pane-ai .ai-key-btn");
      await page.waitForSelector(".pass-back .pass-in2");
      await page.fill(".pass-back .pass-in", "secret phrase");
      await page.fill(".pass-back .pass-in2", "secret phrase");
      await page.click(".pass-back .pass-ok");
      await waitForStatus(page, "Is a directory (os error 21)", { timeout: 10_000 });
      assert.equal(await page.$(".pass-back"), null);
      assert.equal(await page.textContent("#pane-ai .ai-key span"), "🔑 no key set");
    } finally {
      await rm(locked, { recursive: true, force: true });
    }
  });
});
