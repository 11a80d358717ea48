// The page on the real native commands: opening, saving byte for byte, problems, the preview,
// tabs, the split editor and the dark theme. Screenshots of both themes go to test-results/.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, startBridge, waitForStatus } from "./harness.mjs";

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

const SHOWCASE = `# Día de campo

Café, **crème brûlée** and \`inline code\` — see [the plan](#plan) and [nowhere](#nowhere).

## Plan

Inline math $e^{i\\pi} + 1 = 0$ and a displayed formula:

$$\\int_0^1 x^2\\,dx = \\frac{1}{3}$$

\`\`\`ts
// Sum of the first n squares.
export function squares(n: number): number {
  return (n * (n + 1) * (2 * n + 1)) / 6;
}
\`\`\`

\`\`\`mermaid
graph LR; Draft-->Review; Review-->Done
\`\`\`

> Notes stay plain text on disk.

| Step | State |
|---|---|
| one | done |

![dot](img%20one.png)

<script>window.__noteScriptRan = true</script>
`;

const BROKEN_DIAGRAM = "```mermaid\ngraph TD; A-->\n```\n";

/** Lines of a note that each hold a link to a heading it lacks: one problem a line. */
const MANY_PROBLEMS = 600;

describe("the page", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page;
  const path = (name) => join(folder, name);
  const status = () => page.textContent("#status");
  const waitStatus = (text) => waitForStatus(page, text);
  const editorText = () => page.evaluate(async () => (await import("/assets/main.js")).mainEditorText());
  const call = (name, ...args) =>
    page.evaluate(async ([name, args]) => (await import("/assets/main.js"))[name](...args), [name, args]);

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-page-"));
    await writeFile(path("start.md"), "é\n");
    await writeFile(path("showcase.md"), SHOWCASE);
    await writeFile(path("img one.png"), PNG);
    await writeFile(path("b.md"), "bee\n");
    await writeFile(path("many.md"), Array.from({ length: MANY_PROBLEMS }, (_, i) => `[${i + 1}](#nowhere)\n`).join(""));
    await writeFile(path("c.md"), "sea\n");
    await writeFile(path("broken.md"), BROKEN_DIAGRAM + "\n## Problems\n\n## Palette\n\n## Modal\n\n## Pathbar\n");
    bridge = await startBridge([path("start.md")]);
    browser = await openBrowser();
    page = browser.page;
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.origin });
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("opens the note given at start", async () => {
    await waitStatus("opened start.md");
    assert.equal(await page.textContent("#pathbarText"), path("start.md"));
    assert.equal(await page.getAttribute("#pathbarText", "title"), path("start.md"));
    assert.equal(await editorText(), "é\n");
  });

  it("saves typed multi-byte text byte for byte, then reports no changes", async () => {
    await page.click(".cm-content");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("ö😀");
    await page.waitForSelector("#tabbar .tab-dot");
    await page.keyboard.press("Control+s");
    await waitStatus("saved");
    assert.equal(await readFile(path("start.md"), "utf8"), await editorText());
    assert.equal(await readFile(path("start.md"), "utf8"), "é\nö😀");
    assert.equal(await page.$("#tabbar .tab-dot"), null);
    await page.keyboard.press("Control+s");
    await waitStatus("no changes");
  });

  it("underlines the right characters after a multi-byte line and jumps to a problem's line", async () => {
    await call("openPath", path("showcase.md"));
    await waitStatus("opened showcase.md");
    assert.equal(await page.textContent("#probCount"), "1");
    await page.click("#probsBtn");
    await page.click("#problems .row");
    const caret = await page.evaluate(async () => {
      const { mainEditorView } = await import("/assets/main.js");
      const view = mainEditorView();
      return view.state.doc.lineAt(view.state.selection.main.head).number;
    });
    assert.equal(caret, 3);
    // With the caret on its line the link's marks are shown, so the whole mark is in view.
    const marked = await page.$$eval(".cm-diag-error", (spans) => spans.map((s) => s.textContent).join(""));
    assert.equal(marked, "[nowhere](#nowhere)");
    await page.click("#probsBtn");
  });

  it("finishes the preview: math, diagram, highlighted code with Copy, image, no note script", async () => {
    await page.click("#previewBtn");
    await page.waitForSelector("#preview .pv .mermaid-fig svg", { timeout: 20_000 });
    await page.waitForSelector('#preview .pv img[src^="data:image/png"]');
    assert.ok(await page.$("#preview .pv .math-inline .katex"));
    assert.ok(await page.$("#preview .pv .math-block .katex-display"));
    assert.equal(await page.textContent("#preview .pv .codewrap .codelang"), "ts");
    assert.ok(await page.$("#preview .pv .codewrap code .hljs-keyword"));
    await page.click("#preview .pv .codecopy");
    await page.waitForFunction(() => document.querySelector("#preview .pv .codecopy")?.textContent === "Copied");
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^\/\/ Sum of the first n squares\./);
    assert.equal(await page.evaluate(() => window.__noteScriptRan), undefined);
    assert.equal(await page.isVisible("#editorCol"), false);
    await page.screenshot({ path: join(await shotsDir(), "page-light-preview.png") });
  });

  it("leaves a broken diagram as code with no stray element", async () => {
    await call("openPath", path("broken.md"));
    await page.waitForFunction(() => document.querySelector("#preview .pv .codelang")?.textContent === "mermaid");
    const strays = await page.evaluate(() =>
      [...document.body.children].filter((e) => !e.matches("header, #fmtbar, #body, #pathbar, #problems, #focusExit, #palette, #modal, #floatbar, #metaPopover")).length,
    );
    assert.equal(strays, 0);
    assert.equal(await page.$("#preview .pv svg"), null);
    // Headings whose ids equal the page's own take none of the page's rules.
    const headings = await page.$$eval("#preview .pv h2", (hs) =>
      hs.map((h) => [h.id, getComputedStyle(h).display, getComputedStyle(h).position]),
    );
    assert.deepEqual(headings, ["problems", "palette", "modal", "pathbar"].map((id) => [id, "block", "static"]));
    await page.click("#previewBtn");
    assert.equal(await page.isVisible("#editorCol"), true);
  });

  it("switches tabs with Mod-2 and closes to the neighbour", async () => {
    await call("openPath", path("b.md"));
    await call("openPath", path("c.md"));
    const tabs = () => page.$$eval("#tabbar .tab .tab-t", (ts) => ts.map((t) => t.textContent));
    assert.deepEqual(await tabs(), ["start", "showcase", "broken", "b", "c"]);
    await page.keyboard.press("Control+2");
    await waitStatus("opened showcase.md");
    await page.click("#tabbar .tab.active .tab-x");
    await waitStatus("opened broken.md");
    assert.deepEqual(await tabs(), ["start", "broken", "b", "c"]);
  });

  it("saves only the split's note with Mod-s in the split editor", async () => {
    await call("openPath", path("b.md"));
    await call("openInSplit", path("c.md"));
    assert.equal(await page.textContent("#splitName"), "c.md");
    await page.click("#editor .cm-content");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("main edit");
    await page.click("#editor2 .cm-content");
    await page.keyboard.press("Control+End");
    await page.keyboard.type("split edit");
    assert.equal(await page.isVisible("#splitDot"), true);
    await page.keyboard.press("Control+s");
    await waitStatus("saved (split)");
    assert.equal(await readFile(path("c.md"), "utf8"), "sea\nsplit edit");
    assert.equal(await readFile(path("b.md"), "utf8"), "bee\n");
    assert.equal(await page.isVisible("#splitDot"), false);
    await page.click("#splitClose");
    assert.equal(await page.isVisible("#splitCol"), false);
  });

  it("opens a chosen file and creates a new note beside the current one", async () => {
    await control(bridge, "/__test/dialog", { open: [path("c.md")], save: [path("new/fresh.md")] });
    await page.click("#openFileBtn");
    await waitStatus("opened c.md");
    await page.click("#newNote");
    await waitStatus("created fresh.md");
    assert.equal(await readFile(path("new/fresh.md"), "utf8"), "");
    assert.equal(await page.textContent("#pathbarText"), path("new/fresh.md"));
    const [open, save] = await control(bridge, "/__test/dialog-calls");
    assert.deepEqual(open.options, { multiple: false, filters: [{ name: "Markdown", extensions: ["md", "markdown", "txt"] }] });
    assert.match(save.options.defaultPath, new RegExp(`^${folder.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}/untitled-\\d+\\.md$`));
    assert.deepEqual(save.options.filters, [{ name: "Markdown", extensions: ["md"] }]);
  });

  it("turns every colour dark at once and back", async () => {
    await call("openPath", path("showcase.md"));
    await waitStatus("opened showcase.md");
    const colours = () =>
      page.evaluate(() => {
        const css = getComputedStyle(document.documentElement);
        return [css.getPropertyValue("--bg").trim(), css.getPropertyValue("--c-key").trim(), getComputedStyle(document.body).backgroundColor];
      });
    assert.deepEqual(await colours(), ["#ffffff", "#d73a49", "rgb(255, 255, 255)"]);
    await page.screenshot({ path: join(await shotsDir(), "page-light.png") });
    await page.click("#theme");
    assert.equal(await page.getAttribute("html", "data-theme"), "dark");
    assert.deepEqual(await colours(), ["#0f1419", "#ff7b72", "rgb(15, 20, 25)"]);
    await page.screenshot({ path: join(await shotsDir(), "page-dark.png") });
    await page.click("#previewBtn");
    await page.waitForSelector("#preview .pv .mermaid-fig svg", { timeout: 20_000 });
    await page.screenshot({ path: join(await shotsDir(), "page-dark-preview.png") });
    await page.click("#previewBtn");
    await page.click("#theme");
    assert.equal(await page.getAttribute("html", "data-theme"), "");
  });

  it("builds only the problem rows in view of a long list, each reached by scrolling and opened by a click", async () => {
    await call("openPath", path("many.md"));
    await waitStatus(`${MANY_PROBLEMS} problems`);
    await page.click("#probsBtn");
    const pane = page.locator("#problems");
    const built = await pane.locator(".row").count();
    assert.ok(built > 0 && built < MANY_PROBLEMS / 4, `${built} rows built`);
    // The pane scrolls as over the whole list, and any part of it shows its rows in order.
    const inView = (fraction) =>
      pane.evaluate((p, fraction) => {
        p.scrollTop = fraction * (p.scrollHeight - p.clientHeight);
        p.dispatchEvent(new Event("scroll"));
        const box = p.getBoundingClientRect();
        return [...p.querySelectorAll(".row")]
          .filter((r) => r.getBoundingClientRect().bottom > box.top && r.getBoundingClientRect().top < box.bottom)
          .map((r) => Number(r.querySelector(".ln").textContent.slice(1)));
      }, fraction);
    for (const fraction of [0, 0.5, 1]) {
      const lines = await inView(fraction);
      assert.ok(lines.length >= 3, `rows in view at ${fraction}: ${lines}`);
      assert.deepEqual(lines, lines.map((_, i) => lines[0] + i));
      const expectedFirst = Math.round(fraction * (MANY_PROBLEMS - lines.length)) + 1;
      assert.ok(Math.abs(lines[0] - expectedFirst) <= 1, `first row in view at ${fraction}: L${lines[0]}`);
    }
    await pane.locator(".row", { hasText: `L${MANY_PROBLEMS}` }).click();
    const caret = await page.evaluate(async () => {
      const view = (await import("/assets/main.js")).mainEditorView();
      return view.state.doc.lineAt(view.state.selection.main.head).number;
    });
    assert.equal(caret, MANY_PROBLEMS);
    await page.click("#probsBtn");
  });

  it("ran without page errors", () => {
    // Relative images are fetched once by the browser before they are resolved to data URIs.
    const errors = browser.errors.filter((e) => !/Failed to load resource/.test(e));
    assert.deepEqual(errors, []);
  });
});

async function shotsDir() {
  const dir = join(process.cwd(), "test-results");
  await mkdir(dir, { recursive: true });
  return dir;
}
