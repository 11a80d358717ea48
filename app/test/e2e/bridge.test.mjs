// The page on the real native commands, through quorin-bridge in headless Chromium.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, startBridge } from "./harness.mjs";

/** Runs invoke() inside the page, through the page's own connection; rejections come back as {error}. */
function invokeInPage(page, cmd, args) {
  return page.evaluate(
    async ([cmd, args]) => {
      const { invoke } = await import("/assets/main.js");
      const decoded = Object.fromEntries(
        Object.entries(args ?? {}).map(([k, v]) => [k, v && v.__u8__ ? new Uint8Array(v.__u8__) : v]),
      );
      try {
        return { value: await invoke(cmd, decoded) };
      } catch (error) {
        return { error };
      }
    },
    [cmd, args],
  );
}

describe("the start page through the bridge", { timeout: 60_000 }, () => {
  let folder, notePath, bridge, browser;

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-e2e-"));
    notePath = join(folder, "Día 1 & <notes>.MD");
    await writeFile(notePath, "# Día 1\n");
    bridge = await startBridge(["--flag-like.txt", notePath, join(folder, "second.md")]);
    browser = await openBrowser();
    await browser.page.goto(bridge.url);
    await browser.page.waitForSelector("body[data-ready=true]", { timeout: 10_000 });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("opens the note given on the command line and names it as text", async () => {
    const { page } = browser;
    await page.waitForFunction(() => document.getElementById("status")?.textContent?.startsWith("opened "));
    assert.equal(await page.textContent("#status"), "opened Día 1 & <notes>.MD");
    assert.equal(await page.textContent("#pathbarText"), notePath);
    // Taken once: a second take answers null.
    assert.deepEqual(await invokeInPage(page, "take_pending_open"), { value: null });
  });

  it("rejects an unknown command and bad arguments with the native texts", async () => {
    const { page } = browser;
    assert.deepEqual(await invokeInPage(page, "nope"), { error: "Command nope not found" });
    assert.deepEqual(await invokeInPage(page, "play_audio", { bytes: [256] }), {
      error: "invalid args `bytes` for command `play_audio`: invalid value: integer `256`, expected u8",
    });
    assert.deepEqual(await invokeInPage(page, "play_audio", { bytes: { __u8__: [82, 73, 70, 70] } }), {
      value: null,
    });
  });

  it("carries byte arrays both ways in the binary form, with the results and error texts of JSON calls", async () => {
    const { page } = browser;
    const path = join(folder, "bytes.bin");
    const all = Array.from({ length: 256 }, (_, i) => i);
    assert.deepEqual(await invokeInPage(page, "write_bytes", { path, bytes: { __u8__: all } }), { value: null });
    const read = await page.evaluate(async (path) => {
      const value = await (await import("/assets/main.js")).invoke("read_file_bytes", { path });
      return { bytes: value instanceof Uint8Array, values: Array.from(value) };
    }, path);
    assert.deepEqual(read, { bytes: true, values: all });

    const post = (cmd, args, binary) => {
      const json = JSON.stringify({ key: bridge.token, id: 1, cmd, args });
      const length = Buffer.alloc(4);
      length.writeUInt32LE(Buffer.byteLength(json));
      return fetch(`${bridge.origin}/__ipc`, {
        method: "POST",
        headers: { "Content-Type": binary ? "application/x-quorin-call" : "application/json", "X-Quorin-Token": bridge.token },
        body: binary ? Buffer.concat([length, Buffer.from(json)]) : json,
      });
    };
    const missing = { path: join(folder, "missing.bin") };
    const failed = await (await post("read_file_bytes", missing, false)).json();
    assert.equal(failed.ok, false);
    assert.deepEqual(await invokeInPage(page, "read_file_bytes", missing), { error: failed.error });
    assert.deepEqual(await (await post("read_file_bytes", missing, true)).json(), failed);
    // A text answer to a binary call is the body itself, as the window answers it.
    const text = await post("load_document", { path: notePath }, true);
    assert.equal(text.headers.get("x-quorin-reply"), '{"ok":true,"channelMessages":0,"text":true}');
    assert.equal(await text.text(), "# Día 1\n");
  });

  it("delivers a menu event to the page", async () => {
    const { page } = browser;
    await page.evaluate(async () => {
      const { menuHandlers } = await import("/assets/main.js");
      for (const name of ["menu:settings", "menu:about"]) menuHandlers.set(name, () => (document.body.dataset.menu = name));
    });
    await control(bridge, "/__test/emit", { event: "menu:settings" });
    await page.waitForFunction(() => document.body.dataset.menu === "menu:settings");
    await control(bridge, "/__test/emit", { event: "menu:about" });
    await page.waitForFunction(() => document.body.dataset.menu === "menu:about");
  });

  it("answers the file dialogs with the scripted answers and records their options", async () => {
    const { page } = browser;
    await control(bridge, "/__test/dialog", { open: [folder], save: [null] });
    const options = { directory: true };
    assert.deepEqual(await invokeInPage(page, "plugin:dialog|open", { options }), { value: folder });
    assert.deepEqual(await invokeInPage(page, "plugin:dialog|save", { options: {} }), { value: null });
    assert.deepEqual(await control(bridge, "/__test/dialog-calls"), [
      { dialog: "open", options },
      { dialog: "save", options: {} },
    ]);
  });

  it("delivers a streamed call's pieces to its channel, in order, before the call settles", async () => {
    // A stand-in chat server that streams many pieces in one go, so the reply races the pieces.
    const pieces = Array.from({ length: 60 }, (_, i) => `p${i} `);
    const server = createServer((req, res) => {
      req.resume();
      req.on("end", () => {
        res.writeHead(200, { "Content-Type": "application/x-ndjson" });
        for (const piece of pieces) res.write(`${JSON.stringify({ message: { content: piece }, done: false })}\n`);
        res.end(`${JSON.stringify({ message: { content: "" }, done: true })}\n`);
      });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    try {
      const baseUrl = `http://127.0.0.1:${server.address().port}`;
      const seen = await browser.page.evaluate(async (baseUrl) => {
        const { Channel, invoke } = await import("/assets/main.js");
        const received = [];
        const onChunk = new Channel((piece) => received.push(piece));
        const args = { provider: "ollama", model: "m", baseUrl, messages: [{ role: "user", content: "hi" }], onChunk };
        const value = await invoke("ai_chat_stream", args);
        return { value, received: [...received] };
      }, baseUrl);
      assert.deepEqual(seen, { value: null, received: pieces });
    } finally {
      server.close();
    }
  });

  it("refuses calls without the token", async () => {
    const response = await fetch(`${bridge.origin}/__ipc`, {
      method: "POST",
      body: JSON.stringify({ id: 1, cmd: "take_pending_open", args: {} }),
    });
    assert.equal(response.status, 403);
  });

  it("answers a batch one line per call by id, and refuses the whole batch for one bad line", async () => {
    const batch = (lines, token = bridge.token) =>
      fetch(`${bridge.origin}/__ipc`, {
        method: "POST",
        headers: { "Content-Type": "application/x-quorin-batch", "X-Quorin-Token": token },
        body: lines.map((l) => JSON.stringify(l)).join("\n"),
      });
    const call = (id, cmd, key = bridge.token) => ({ key, id, cmd, args: {} });
    const answered = await batch([call(4, "nope"), call(9, "take_pending_open")]);
    assert.equal(answered.status, 200);
    const lines = (await answered.text()).trimEnd().split("\n").map((l) => JSON.parse(l));
    assert.deepEqual(lines.sort((a, b) => a.id - b.id), [
      { id: 4, reply: { ok: false, error: "Command nope not found", channelMessages: 0 } },
      { id: 9, reply: { ok: true, value: null, channelMessages: 0 } },
    ]);
    assert.equal((await batch([call(1, "take_pending_open"), call(2, "take_pending_open", "wrong")])).status, 403);
    assert.equal((await batch([call(1, "take_pending_open")], "wrong")).status, 403);
    const malformed = await batch([call(1, "take_pending_open"), "not a call"]);
    assert.equal(malformed.status, 400);
    assert.match(await malformed.text(), /^call 2: /);
  });

  it("answers uncompressed whatever the client accepts", async () => {
    // Compressing a large reply cost more than a second per call and gains nothing on loopback.
    const accepts = { "Accept-Encoding": "gzip, deflate, br" };
    const ipc = await fetch(`${bridge.origin}/__ipc`, {
      method: "POST",
      headers: { ...accepts, "Content-Type": "application/json", "X-Quorin-Token": bridge.token },
      body: JSON.stringify({ key: bridge.token, id: 1, cmd: "analyze", args: { source: "# A\n\ntext\n".repeat(500) } }),
    });
    const script = await fetch(`${bridge.origin}/assets/main.js`, { headers: accepts });
    for (const response of [ipc, script]) {
      assert.equal(response.status, 200);
      assert.equal(response.headers.get("content-encoding"), null, response.url);
    }
    assert.equal((await ipc.json()).ok, true);
  });

  it("renders the page without errors", async () => {
    const { page, errors } = browser;
    const shots = join(process.cwd(), "test-results");
    await mkdir(shots, { recursive: true });
    await page.screenshot({ path: join(shots, "bridge-start-page.png") });
    assert.deepEqual(errors, []);
  });
});
