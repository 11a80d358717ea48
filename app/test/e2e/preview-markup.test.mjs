// A note's raw HTML in the preview shows content but never acts on the page: no refresh reloads
// or replaces the window, no base moves where the page loads from, no link preloads, no name hides
// the document's own methods; the unsaved text stays.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openBrowser, startBridge } from "./harness.mjs";

const UNSAVED = "Typed but not saved.\n\n";
const METHODS = "function,function,function";

describe("a note's markup in the preview", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page, baseURI;

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-markup-"));
    await writeFile(join(folder, "draft.md"), "draft\n");
    bridge = await startBridge([join(folder, "draft.md")]);
    browser = await openBrowser();
    page = browser.page;
    await openPage();
    baseURI = await page.evaluate(() => document.baseURI);
  });

  /** Loads the page afresh, marked so that a reload shows. */
  async function openPage() {
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
    await page.evaluate(() => (window.__sameWindow = true));
  }

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  /** Puts `text` in the editor unsaved, shows the preview until `shown` is in it, then waits a while. */
  async function preview(text, shown) {
    // A case that lost the window or its base leaves the next one a fresh page.
    const intact = await page.evaluate((base) => window.__sameWindow === true && document.baseURI === base, baseURI);
    if (!intact) await openPage();
    await page.evaluate(async (text) => {
      const { mainEditorView, togglePreview } = await import("/assets/main.js");
      await togglePreview(false);
      const view = mainEditorView();
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
      await togglePreview(true);
    }, text);
    await page.waitForSelector(`#preview .pv ${shown}`, { timeout: 5000 });
    await page.waitForTimeout(800); // a refresh or a load a base has moved would have happened by now
  }

  /** What a user would notice had the note acted on the page. */
  function pageState() {
    return page.evaluate(async () => {
      let imports = "loads";
      try {
        await import("/assets/main.js");
      } catch (error) {
        imports = String(error);
      }
      const { mainEditorText } = await import("/assets/main.js").catch(() => ({ mainEditorText: () => null }));
      return {
        sameWindow: window.__sameWindow === true,
        baseURI: document.baseURI,
        imports,
        text: mainEditorText(),
        methods: [document.getElementById, document.createElement, document.querySelector].map((m) => typeof m).join(),
        actors: [...document.querySelectorAll("#preview meta, #preview base, #preview link")].map((e) => e.outerHTML),
      };
    });
  }

  const cases = [
    ["a refresh to the start of the origin", () => '<meta http-equiv="refresh" content="0;url=/">'],
    ["a refresh to the page itself", () => `<meta http-equiv="refresh" content="0;url=${bridge.url}">`],
    ["a refresh to another origin", () => '<meta http-equiv="Refresh" content="0; URL=http://127.0.0.1:9/">'],
    ["a refresh without an address", () => '<meta http-equiv="refresh" content="0">'],
    ["a base on another origin", () => '<base href="http://127.0.0.1:9/">'],
    ["a base deeper in the origin", () => '<base href="/nothing/deeper/">'],
    [
      "links that preload, prefetch, import or rename",
      () =>
        '<link rel="prefetch" href="/x.js"><link rel="preload" as="script" href="/y.js">' +
        '<link rel="modulepreload" href="/z.js"><link rel="import" href="/w.html"><link rel="icon" href="data:,">',
    ],
    [
      "images and a form named after the page's own methods",
      () => '<img name="getElementById" src="data:,"><form name="querySelector"></form><img name="createElement" src="data:,">',
    ],
  ];
  for (const [name, markup] of cases) {
    it(`keeps the window, its base and the unsaved text with ${name}`, async () => {
      const text = `${UNSAVED}${markup()}\n\n<p class="after">shown</p>\n`;
      await preview(text, ".after");
      assert.deepEqual(await pageState(), { sameWindow: true, baseURI, imports: "loads", text, methods: METHODS, actors: [] });
    });
  }

  it("still shows tables, details, spans, images and styles from a note", async () => {
    const text =
      UNSAVED +
      '<table class="raw"><tr><td>cell</td></tr></table>\n\n' +
      "<details open><summary>More</summary><span class=\"tint\">inside</span></details>\n\n" +
      '<img class="dot" src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" alt="dot">\n\n' +
      "<style>.pv .tint{color:rgb(200, 0, 0)}</style>\n";
    await preview(text, "details");
    const shown = await page.evaluate(() => {
      const pv = document.querySelector("#preview .pv");
      return {
        cell: pv.querySelector("table.raw td")?.textContent,
        summary: pv.querySelector("details[open] > summary")?.textContent,
        tint: getComputedStyle(pv.querySelector("span.tint")).color,
        image: pv.querySelector("img.dot")?.getAttribute("src")?.startsWith("data:image/gif"),
      };
    });
    assert.deepEqual(shown, { cell: "cell", summary: "More", tint: "rgb(200, 0, 0)", image: true });
  });

  it("prints the note, not what a refresh in it would load", async () => {
    const text = `${UNSAVED}<meta http-equiv="refresh" content="0;url=/"><base href="/nothing/deeper/">\n\n<p class="after">printed</p>\n`;
    await preview(text, ".after");
    await page.click("#previewBtn");
    await page.click("#exportPdf");
    const frame = await page.waitForFunction(() => document.querySelector("body > iframe[aria-hidden=true]"));
    await page.waitForTimeout(800);
    const printed = await frame.evaluate((f) => ({
      after: f.contentDocument.querySelector("p.after")?.textContent,
      actors: f.contentDocument.querySelectorAll("body meta, body base").length,
    }));
    assert.deepEqual(printed, { after: "printed", actors: 0 });
    assert.deepEqual(await pageState(), { sameWindow: true, baseURI, imports: "loads", text, methods: METHODS, actors: [] });
  });

  it("ran without page errors", () => {
    // Reading the printed page in a detached document reports its base as refused; nothing of it
    // takes effect, and the printed frame leaves it out.
    const refusedBase = /^Setting the document's base URI to .* violates .*"base-uri 'none'"/;
    assert.deepEqual(browser.errors.filter((e) => !refusedBase.test(e)), []);
  });
});
