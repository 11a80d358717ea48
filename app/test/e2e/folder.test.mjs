// The folder browser on the real native commands: opening a folder through the scripted dialog,
// the tree and cards, search, a status set on a multi-selection, the metadata popover and AI tags
// from a stand-in model server. A screenshot of the folder view goes to test-results/.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { mkdir, mkdtemp, readFile, rm, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, startBridge, waitForStatus } from "./harness.mjs";

const NOTES = {
  "inbox.md": "# Inbox\n\nLoose ends for tomorrow.\n",
  "work/plan.md": "---\ntags: [work]\nstatus: active\n---\n# Plan\n\n## Goals\n\nShip the quarterly report.\n",
  "work/meeting.md": "# Meeting\n\nAgenda for Monday.\n",
  "work/archive/old.md": "---\npinned: true\n---\n# Old\n\nFiled away.\n",
  "ideas/garden.md": "---\ntags: [ideas]\n---\n# Garden\n\nPlant tomatoes.\n",
};

describe("the folder browser", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page, model;
  let modelListening = false;
  const chats = [];
  const path = (rel) => join(folder, rel);
  const waitStatus = (text) => waitForStatus(page, text, { timeout: 10_000 });
  const cardTitles = () => page.$$eval("#nlList .ncard .t", (ts) => ts.map((t) => t.textContent));
  const card = (title) => page.locator("#nlList .ncard", { has: page.locator(".t", { hasText: new RegExp(`^${title}$`) }) });

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-folder-"));
    // Ages fix the list order: Old (pinned), Inbox, Plan, Meeting, Garden.
    const now = Date.now() / 1000;
    // Each age sits mid-way in its unit, so a slow machine still reads the same text.
    const ages = { "inbox.md": 1.5 * 3600, "work/plan.md": 2.5 * 3600, "work/meeting.md": 3.5 * 86400, "work/archive/old.md": 9 * 86400, "ideas/garden.md": 30 * 86400 };
    for (const [rel, text] of Object.entries(NOTES)) {
      await mkdir(dirname(path(rel)), { recursive: true });
      await writeFile(path(rel), text);
      await utimes(path(rel), now - ages[rel], now - ages[rel]);
    }
    // A stand-in for the local model server: answers every chat with the same tag list.
    model = createServer((req, res) => {
      let body = "";
      req.on("data", (piece) => (body += piece));
      req.on("end", () => {
        chats.push({ url: req.url, body: JSON.parse(body) });
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ message: { role: "assistant", content: "1. Weekly Review\n2. #planning\n3. work." }, done: true }));
      });
    });
    // Tagging always asks the local model server at its own address, so the stand-in takes that port;
    // when something else holds it, the tagging test is skipped.
    modelListening = await new Promise((resolve) => {
      model.once("error", () => resolve(false));
      model.listen(11434, "127.0.0.1", () => resolve(true));
    });
    await mkdir(path(".quorin/ai"), { recursive: true });
    await writeFile(path(".quorin/ai/config.json"), JSON.stringify({ provider: "ollama", model: "stand-in" }, null, 2));

    bridge = await startBridge();
    browser = await openBrowser();
    page = browser.page;
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (modelListening) await new Promise((resolve) => model.close(resolve));
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("opens the folder from the dialog: tree counts, cards and the file count", async () => {
    assert.equal(await page.textContent("#nlScope"), "No folder");
    await control(bridge, "/__test/dialog", { open: [folder] });
    await page.click("#openFolder");
    await waitStatus("vault: 5 files");
    const rows = await page.$$eval("#filelist .trow", (rs) => rs.map((r) => `${r.querySelector(".nm").textContent} ${r.querySelector(".badge").textContent}`));
    assert.deepEqual(rows, ["All Notes 5", "ideas 1", "work 3"]);
    await page.click("#filelist .trow.tdir >> text=work");
    const expanded = await page.$$eval("#filelist .trow", (rs) => rs.map((r) => r.querySelector(".nm").textContent));
    assert.deepEqual(expanded, ["All Notes", "ideas", "work", "archive"]);
    assert.equal(await page.textContent("#nlScope"), "work · 3");
    await page.click("#filelist .trow.tall");
    assert.equal(await page.textContent("#nlScope"), "All Notes · 5");
    assert.deepEqual(await cardTitles(), ["Old", "Inbox", "Plan", "Meeting", "Garden"]);
    assert.deepEqual(await page.$$eval("#nlList .ncard .date", (ds) => ds.slice(1, 4).map((d) => d.textContent)), ["1h ago", "2h ago", "3d ago"]);
    assert.equal(await card("Plan").locator(".chip").getAttribute("data-tag"), "work");
    assert.equal(await card("Plan").locator(".chip").evaluate((c) => c.style.background), "rgb(190, 57, 55)", "hsl(1 55% 48%)");
    await mkdir(join(process.cwd(), "test-results"), { recursive: true });
    await page.screenshot({ path: join(process.cwd(), "test-results", "folder-view.png") });
  });

  it("searches only from the second character on", async () => {
    await page.fill("#noteSearch", "t");
    await page.waitForTimeout(400);
    assert.equal(await page.textContent("#nlScope"), "All Notes · 5");
    await page.fill("#noteSearch", "to");
    await page.waitForFunction(() => document.getElementById("nlScope")?.textContent.startsWith("Search"));
    assert.equal(await page.textContent("#nlScope"), "Search — 2 files");
    assert.deepEqual((await cardTitles()).sort(), ["Garden", "Inbox"]);
    await page.fill("#noteSearch", "");
    await page.waitForFunction(() => document.getElementById("nlScope")?.textContent === "All Notes · 5");
  });

  it("sets a status on three selected notes through the card menu", async () => {
    await card("Inbox").click({ modifiers: ["Control"] });
    await card("Meeting").click({ modifiers: ["Shift"] });
    const selected = await page.$$eval("#nlList .ncard.selected .t", (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(selected, ["Inbox", "Plan", "Meeting"]);
    await card("Meeting").click({ button: "right" });
    assert.equal(await page.textContent(".ctx-menu .ctx-label"), "Set status · 3 notes");
    await page.click(".ctx-menu .ctx-item >> text=On Hold");
    await waitStatus("updated 3 notes");
    const titles = new Map(Object.entries({ Inbox: "inbox.md", Plan: "work/plan.md", Meeting: "work/meeting.md", Garden: "ideas/garden.md" }));
    for (const title of selected) {
      const text = await readFile(path(titles.get(title)), "utf8");
      assert.match(text, /^---\n[^]*status: on-hold\n[^]*---\n/, `${title}: ${text}`);
    }
    assert.equal(await page.locator("#nlList .ncard .sdot[title='On Hold']").count(), 3);
  });

  it("adds a tag typed as #idea in the metadata popover", async () => {
    await card("Inbox").click();
    await waitStatus("opened inbox.md");
    await page.click("#metaBtn");
    await page.fill("#metaTagInput", "#idea");
    await page.press("#metaTagInput", "Enter");
    await waitStatus("metadata saved");
    assert.match(await readFile(path("inbox.md"), "utf8"), /tags: \[idea\]/);
    assert.deepEqual(await page.$$eval("#metaTags .chip", (cs) => cs.map((c) => c.firstChild.textContent)), ["idea"]);
    // The note in the editor was reloaded, so saving it keeps the new front matter.
    const editor = await page.evaluate(async () => (await import("/assets/main.js")).mainEditorText());
    assert.match(editor, /tags: \[idea\]/);
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#metaPopover"), true);
  });

  it("tags a note with suggestions from the model server", async (t) => {
    if (!modelListening) return t.skip("port 11434 of the local model server is taken");
    // Any scroll closes the menu, so the card is brought into view before the menu opens.
    await card("Garden").scrollIntoViewIfNeeded();
    await page.waitForTimeout(100);
    await card("Garden").click({ button: "right" });
    await page.click(".ctx-menu .ctx-item >> text=Generate tags with AI");
    await waitStatus("AI tagged 1 note");
    assert.equal(chats.length, 1);
    assert.equal(chats[0].url, "/api/chat");
    assert.equal(chats[0].body.model, "stand-in");
    assert.match(chats[0].body.messages.at(-1).content, /^Note content:\n\n---\ntags: \[ideas\]/);
    assert.match(await readFile(path("ideas/garden.md"), "utf8"), /tags: \[ideas, weekly-review, planning, work\]/);
    assert.deepEqual(browser.errors, []);
  });

  it("draws a long list a window at a time, with selection ranges over the whole list", async () => {
    const big = await mkdtemp(join(tmpdir(), "quorin-long-list-"));
    const count = 400;
    try {
      const now = Date.now() / 1000;
      for (let i = 0; i < count; i++) {
        const file = join(big, `n${i}.md`);
        // Every fifth note has enough tags to wrap, so cards differ in height.
        const tags = i % 5 === 0 ? "---\ntags: [alpha, beta, gamma, delta, epsilon, zeta, eta, theta]\n---\n" : "";
        await writeFile(file, `${tags}# Long ${i}\n\nBody ${i}.\n`);
        await utimes(file, now - 60 * i, now - 60 * i);
      }
      await control(bridge, "/__test/dialog", { open: [big] });
      await page.click("#openFolder");
      await waitStatus(`vault: ${count} files`);
      assert.equal(await page.textContent("#nlScope"), `All Notes · ${count}`);
      assert.ok((await page.locator("#nlList .ncard").count()) < 60);

      const scrollList = (to) =>
        page.evaluate(async (to) => {
          const list = document.getElementById("nlList");
          // Rows are measured as they come in, so the end moves until every row near it is drawn.
          for (let i = 0; i < 5; i++) {
            list.scrollTop = to === "end" ? list.scrollHeight : 0;
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          }
        }, to);
      await card("Long 0").click({ modifiers: ["Control"] });
      await scrollList("end");
      const last = card(`Long ${count - 1}`);
      const gap = await last.evaluate((c) => {
        const list = document.getElementById("nlList");
        return list.getBoundingClientRect().bottom - c.getBoundingClientRect().bottom;
      });
      assert.ok(gap >= 0 && gap < 40, `the last card ends ${gap} px above the list's end`);
      await last.click({ modifiers: ["Shift"] });
      await last.click({ button: "right" });
      assert.equal(await page.textContent(".ctx-menu .ctx-label"), `Set status · ${count} notes`);
      await page.keyboard.press("Escape");
      await scrollList("top");
      assert.equal(await card("Long 0").getAttribute("class"), "ncard selected");
      assert.deepEqual(browser.errors, []);
    } finally {
      await rm(big, { recursive: true, force: true });
    }
  });
});
