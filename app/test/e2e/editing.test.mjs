// Editing on the real native commands: a CRLF note kept byte for byte with its outline, Ctrl+/,
// a metadata change under the caret, closing the last tab, and two renders of the preview at once.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openFolderInPage, waitForStatus } from "./harness.mjs";

const CRLF = "# Title\r\n\r\nFirst line.\r\n\r\n## Second ##  \r\n\r\nLast line.\r\n";
const META = "# Meta\n\nSee [gone](#gone) here.\n\nMore text to keep the caret in.\n";
// Two diagrams: drawing the first lets the second render's reply in before the first render ends.
const DIAGRAM = "```mermaid\ngraph TD\n  A --> B & C\n  B --> D\n  C --> D\n```\n";
const MATH = `# Sums\n\nInline $x^2$ here.\n\n${DIAGRAM}\n${DIAGRAM}`;

describe("editing", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page;
  const path = (name) => join(folder, name);
  const waitStatus = (text) => waitForStatus(page, text, { timeout: 10_000 });
  const card = (title) => page.locator("#nlList .ncard", { has: page.locator(".t", { hasText: new RegExp(`^${title}$`) }) });
  const editorText = () => page.evaluate(async () => (await import("/assets/main.js")).mainEditorText());
  const caret = () =>
    page.evaluate(async () => {
      const { state } = (await import("/assets/main.js")).mainEditorView();
      const head = state.selection.main.head;
      return { line: state.doc.lineAt(head).number, after: state.sliceDoc(head, head + 4) };
    });
  const underlined = () => page.$$eval(".cm-diag-error, .cm-diag-warn", (spans) => spans.map((s) => s.textContent).join(""));

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-editing-"));
    await writeFile(path("crlf.md"), CRLF);
    await writeFile(path("meta.md"), META);
    await writeFile(path("math.md"), MATH);
    ({ bridge, browser, page } = await openFolderInPage(folder));
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("saves an unchanged CRLF note as no changes, keeps CRLF in an edit, and lists its headings", async () => {
    await card("Title").click();
    await waitStatus("opened crlf.md");
    await page.click("#save");
    await waitStatus("no changes");
    assert.equal(await readFile(path("crlf.md"), "utf8"), CRLF);

    await page.click(".cm-content");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("Added");
    await page.keyboard.press("Enter");
    await page.click("#save");
    await waitStatus("saved");
    assert.equal(await readFile(path("crlf.md"), "utf8"), `${CRLF}Added\r\n`);

    await card("Title").locator(".nl-ol-btn").click();
    await page.waitForSelector("#nlList .nl-ol .nl-ol-row");
    assert.deepEqual(await page.$$eval("#nlList .nl-ol-row", (rows) => rows.map((r) => r.textContent)), ["Title", "Second"]);
    await mkdir(join(process.cwd(), "test-results"), { recursive: true });
    await page.screenshot({ path: join(process.cwd(), "test-results", "crlf-note-outline.png") });
  });

  it("toggles only the sidebar with Ctrl+/", async () => {
    await page.click(".cm-content");
    const before = await editorText();
    await page.keyboard.press("Control+/");
    assert.equal(await page.getAttribute("#sidebar", "class"), "collapsed");
    assert.equal(await editorText(), before);
    assert.equal(await page.$("#tabbar .tab-dot"), null);
    await page.keyboard.press("Control+/");
    assert.equal(await page.getAttribute("#sidebar", "class"), "");
  });

  it("keeps the caret and the underlines through a metadata change", async () => {
    await card("Meta").click();
    await waitStatus("opened meta.md");
    await page.click(".cm-content >> text=keep the caret");
    await page.keyboard.press("End");
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowLeft");
    const before = await caret();
    assert.deepEqual(before, { line: 5, after: "in.\n" });
    assert.equal(await underlined(), "gone");

    await page.click("#metaBtn");
    await page.fill("#metaTagInput", "kept");
    await page.press("#metaTagInput", "Enter");
    await waitStatus("metadata saved");
    await page.keyboard.press("Escape");
    const text = await editorText();
    assert.match(text, /^---\ntags: \[kept\]\n---\n/);
    const added = text.slice(0, text.indexOf("# Meta")).split("\n").length - 1;
    assert.deepEqual(await caret(), { line: before.line + added, after: before.after });
    assert.equal(await underlined(), "gone");
  });

  it("empties the problems when the last tab closes", async () => {
    assert.equal(await page.textContent("#probCount"), "1");
    for (let open = await page.locator("#tabbar .tab").count(); open > 0; open--) {
      await page.click("#tabbar .tab-x");
      await page.waitForFunction((n) => document.querySelectorAll("#tabbar .tab").length === n, open - 1);
    }
    assert.equal(await page.textContent("#probCount"), "0");
    assert.equal(await page.locator("#problems .row").count(), 0);
    assert.equal(await editorText(), "");
  });

  it("shows the math once when two renders of a note with diagrams overlap", async () => {
    await card("Sums").click();
    await waitStatus("opened math.md");
    await page.click("#previewBtn");
    await page.waitForSelector("#preview .pv .mermaid-fig svg", { timeout: 20_000 });
    await page.evaluate(async () => {
      const { runAnalysis } = await import("/assets/main.js");
      await Promise.all([runAnalysis(), runAnalysis()]);
    });
    await page.waitForSelector("#preview .pv .mermaid-fig svg", { timeout: 20_000 });
    const math = await page.$$eval("#preview .pv .math-inline", (nodes) =>
      nodes.map((n) => [n.querySelectorAll(".katex").length, n.querySelector("annotation")?.textContent]),
    );
    assert.deepEqual(math, [[1, "x^2"]]);
    assert.equal(await page.locator("#preview .pv .mermaid-fig svg").count(), 2);
    await page.click("#previewBtn");
  });

  it("ran without page errors", () => {
    assert.deepEqual(browser.errors, []);
  });
});
