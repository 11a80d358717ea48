// Export and print on the real commands: an HTML page through a scripted save dialog (with the
// plugins' transforms and the notation styles), a Word package that unzip accepts, and the hidden
// print frame with its images as data URIs, gone two seconds later.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, startBridge, waitForStatus } from "./harness.mjs";

// A 1 × 1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

describe("export and print", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page;
  const note = () => join(folder, "plan.final.md");
  const waitStatus = (text) => waitForStatus(page, text);
  const call = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js"))[n](...a), [name, args]);
  const lastSaveCall = async () => (await control(bridge, "/__test/dialog-calls")).filter((c) => c.dialog === "save").at(-1);

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-export-"));
    await writeFile(note(), "# Plan <&>\n\n![dot](dot.png)\n\n```carnatic\nS R G\n```\n");
    await writeFile(join(folder, "dot.png"), PNG);
    bridge = await startBridge();
    browser = await openBrowser();
    page = browser.page;
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
    await call("openPath", note());
    await waitStatus("opened plan.final.md");
    // Unsaved edits are exported too.
    await page.evaluate(async () => {
      const { mainEditorView } = await import("/assets/main.js");
      const view = mainEditorView();
      view.dispatch({ changes: { from: view.state.doc.length, insert: "\nunsaved tail\n" } });
    });
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("writes the HTML page with the transforms' work and the notation styles", async () => {
    await page.evaluate(async () => {
      const { previewTransforms } = await import("/assets/main.js");
      previewTransforms.push(() => {
        throw new Error("a broken plugin");
      });
    });
    const target = join(folder, "out", "page.html");
    await control(bridge, "/__test/dialog", { save: [target] });
    await page.click("#export");
    await waitStatus("exported HTML");
    const html = await readFile(target, "utf8");
    assert.ok(html.startsWith("<!doctype html>\n<html"), html.slice(0, 40));
    assert.match(html, /<style>\n\.cn-block\{margin:1\.1em 0;/);
    // The music plugin's transform drew the notation block as its grid.
    assert.match(html, /<div class="cn-block">.*<span class="cn-sw">S<\/span><span class="cn-sw">R<\/span><span class="cn-sw">G<\/span>/s);
    assert.match(html, /unsaved tail/);
    assert.match(html, /Plan &lt;&amp;&gt;/);
    assert.match(html, /src="dot\.png"/);
    const call = await lastSaveCall();
    assert.deepEqual(call.options, { defaultPath: join(folder, "plan.final.html"), filters: [{ name: "HTML", extensions: ["html"] }] });
  });

  it("writes nothing when the dialog is cancelled", async () => {
    await control(bridge, "/__test/dialog", { save: [null] });
    await page.evaluate(() => (document.getElementById("status").textContent = ""));
    await page.click("#exportDocx");
    await page.waitForTimeout(300);
    assert.equal(await page.textContent("#status"), "");
    await assert.rejects(stat(join(folder, "plan.final.docx")));
  });

  it("writes a Word package that unzip accepts", async () => {
    const target = join(folder, "plan.docx");
    await control(bridge, "/__test/dialog", { save: [target] });
    await page.click("#exportDocx");
    await waitStatus("exported DOCX");
    const bytes = await readFile(target);
    assert.equal(bytes.subarray(0, 2).toString("latin1"), "PK");
    execFileSync("unzip", ["-tq", target]);
    const body = execFileSync("unzip", ["-p", target, "word/document.xml"]).toString("utf8");
    assert.match(body, /unsaved tail/);
  });

  it("prints through a hidden frame with data-URI images, removed after two seconds", async () => {
    await page.click("#exportPdf");
    await waitStatus("print dialog opened — choose “Save as PDF”");
    const frame = await page.evaluate(() => {
      const f = document.querySelector("body > iframe[aria-hidden=true]");
      return f && { style: f.getAttribute("style"), srcs: [...f.contentDocument.querySelectorAll("img")].map((i) => i.src.slice(0, 22)), styled: [...f.contentDocument.querySelectorAll("head > style")].some((s) => s.textContent.includes(".cn-warn li")) };
    });
    assert.deepEqual(frame, {
      style: "position:fixed;right:0;bottom:0;width:0;height:0;border:0;opacity:0",
      srcs: ["data:image/png;base64,"],
      styled: true,
    });
    await page.waitForFunction(() => !document.querySelector("body > iframe[aria-hidden=true]"), null, { timeout: 4000 });
  });

  it("ran without page errors", () => {
    assert.deepEqual(browser.errors, []);
  });
});
