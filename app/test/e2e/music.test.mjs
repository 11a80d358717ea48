// The music plugin on the real page and commands: a note with a Carnatic and a Hindustani block as
// grids in the preview, in the exported page and under each block in the editor; bad-swara marks;
// the "Carnatic" panel, its starters and composition templates; the settings file. Screenshots of
// both themes go to test-results/.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, openFolderInPage, startBridge, waitForStatus } from "./harness.mjs";
import { musicNote, SWARAS_PER_BLOCK } from "./music-note.mjs";

const NOTE = [
  "# Both systems",
  "",
  "```hindustani",
  "raga: Yaman",
  "taal: Teentaal",
  "S r G M | P D N S+ ||",
  "```",
  "",
  "```Carnatic",
  "raga: Mohanam",
  "tala: Adi",
  "kriti: <b>bold</b>",
  "section: Pallavi",
  "S R1 G ( P D ) | P G | R S ||",
  "Sa: sa ri ga pa da | pa ga | ri sa ||",
  "```",
  "",
  "```carnatic x",
  "S R G",
  "```",
  "",
].join("\n");

const shot = (page, name) => page.screenshot({ path: `test-results/music-${name}.png` });

describe("music notation on the page", { timeout: 180_000 }, () => {
  let folder, bridge, browser, page;
  const waitStatus = (text) => waitForStatus(page, text);
  const call = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js"))[n](...a), [name, args]);
  const editorText = () => call("mainEditorText");
  const setCaret = (at) =>
    page.evaluate(async (pos) => {
      const view = (await import("/assets/main.js")).mainEditorView();
      view.dispatch({ selection: { anchor: pos } });
    }, at);
  const openPanel = async () => {
    await page.click('.side-tab[data-tab="carnatic"]');
    await page.waitForSelector("#pane-carnatic .cn-panel");
  };
  const panelButton = (label) => page.locator("#pane-carnatic .cn-panel-btn", { hasText: label }).first();

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-music-"));
    await writeFile(join(folder, "raga.md"), NOTE);
    ({ bridge, browser, page } = await openFolderInPage(folder));
    await call("openPath", join(folder, "raga.md"));
    await waitStatus("opened raga.md");
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("draws both blocks as grids in the preview, Carnatic first, and leaves other code alone", async () => {
    await page.click("#previewBtn");
    await page.waitForSelector("#preview .pv .cn-block");
    const grids = await page.$$eval("#preview .pv .cn-block", (blocks) =>
      blocks.map((b) => ({ cells: [...b.querySelectorAll(".cn-sw")].map((s) => s.textContent).join(" "), bad: [...b.querySelectorAll(".cn-bad")].map((s) => s.title) })),
    );
    assert.equal(grids.length, 2);
    // The Hindustani block stands first in the note; the grids keep the note's order.
    assert.equal(grids[0].cells, "S r G M P D N S");
    assert.deepEqual(grids[1].bad, ["R1 not in Mohanam (uses R2)"]);
    const kriti = await page.$$eval("#preview .pv .cn-meta td", (tds) => tds.map((t) => t.textContent));
    assert.ok(kriti.includes("<b>bold</b>"), kriti.join("|"));
    assert.equal(await page.$("#preview .pv .cn-meta b"), null);
    assert.equal(await page.getAttribute("#preview .pv .codewrap code", "class"), "language-carnatic x");
    assert.equal(await page.$eval("#preview .pv", (root) => root.querySelectorAll(".codewrap").length), 1);
    await page.locator("#preview .pv .cn-block").nth(1).scrollIntoViewIfNeeded();
    await shot(page, "preview-light");
    await call("toggleTheme");
    await shot(page, "preview-dark");
    await call("toggleTheme");
  });

  it("replaces the Carnatic block before the Hindustani one", async () => {
    const order = await page.evaluate(async () => {
      const { previewTransforms } = await import("/assets/main.js");
      const root = document.createElement("div");
      root.innerHTML =
        '<div class="codewrap"><pre><code class="language-hindustani">S</code></pre></div><pre><code class="language-carnatic">S</code></pre>';
      const seen = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n.classList?.contains("cn-block")) seen.push(n.nextSibling ? "first" : "last");
      }).observe(root, { childList: true });
      for (const t of previewTransforms) t(root);
      await new Promise((r) => setTimeout(r, 0));
      return { seen, html: [...root.children].map((c) => c.className) };
    });
    assert.deepEqual(order.seen, ["last", "first"]);
    assert.deepEqual(order.html, ["cn-block", "cn-block"]);
  });

  it("exports the page with both grids", async () => {
    const target = join(folder, "out.html");
    await control(bridge, "/__test/dialog", { save: [target] });
    await page.click("#export");
    await waitStatus("exported HTML");
    const html = await readFile(target, "utf8");
    assert.equal(html.match(/<div class="cn-block">/g)?.length, 2);
    assert.match(html, /R1 not in Mohanam \(uses R2\)/);
    assert.match(html, /&lt;b&gt;bold&lt;\/b&gt;/);
    await page.click("#previewBtn");
  });

  it("shows inline grids after both closing fences and marks swaras only in the Carnatic block", async () => {
    await page.waitForSelector("#editor .cm-content .cn-inline");
    const inline = await page.$$eval("#editor .cn-inline", (blocks) => blocks.map((b) => b.querySelectorAll(".cn-sw").length));
    assert.deepEqual(inline, [8, 9]);
    const marks = await page.$$eval("#editor .cm-cn-bad", (ms) => ms.map((m) => [m.textContent, m.title]));
    assert.deepEqual(marks, [["R1", "R1 not in Mohanam (uses R2)"]]);
    await page.locator("#editor .cn-inline").nth(1).scrollIntoViewIfNeeded();
    await shot(page, "inline-grid");
  });

  it("toggles the panel's groups and inserts the starters at the caret", async () => {
    await openPanel();
    const body = page.locator("#pane-carnatic .cn-panel-groupbody").first();
    assert.equal(await body.isHidden(), true);
    await page.click("#pane-carnatic .cn-panel-group >> nth=0");
    assert.equal(await body.isVisible(), true);
    assert.equal(await page.textContent("#pane-carnatic .cn-panel-group >> nth=0 >> .cn-panel-caret"), "▾");
    await shot(page, "panel");
    const before = await editorText();
    await setCaret(before.indexOf("```Carnatic"));
    await panelButton("▸ Sarali Varisai").click();
    const sarali = "\n```carnatic\nraga: Mayamalavagowla\ntala: Adi\ntype: Sarali Varisai\n\nS R G M | P D | N S+ ||\nS+ N D P | M G | R S ||\n```\n";
    assert.equal(await editorText(), before.replace("```Carnatic", `${sarali}\`\`\`Carnatic`));
    await panelButton("▸ Example score").click();
    assert.match(await editorText(), /S R G M \| P D \| N S\+ \|\|\nS\+ N D P \| M G \| R S \|\|\n```\n\n```carnatic\nraga: Mohanam\n/);
    await page.click("#pane-carnatic .cn-panel-group >> nth=0");
    assert.equal(await body.isHidden(), true);
  });

  it("a panel button runs its tool's command", async () => {
    // Every command of the panel has its tool now; the tuner stands for them.
    await page.click("#pane-carnatic .cn-panel-group >> nth=2");
    await panelButton("Voice tuner").click();
    await page.locator('[id="tu-close"]').click();
    assert.equal(await page.locator('[id="tu-close"]').count(), 0);
  });

  it("a famous composition proposes kriti.<id>-<ms>.md and opens the new note", async () => {
    const target = join(folder, "vatapi.md");
    await control(bridge, "/__test/dialog", { save: [target] });
    const start = Date.now();
    await page.locator("#pane-carnatic .cn-panel-kriti", { hasText: "Vatapi Ganapatim" }).click();
    await waitStatus("created vatapi.md");
    const call = (await control(bridge, "/__test/dialog-calls")).filter((c) => c.dialog === "save").at(-1);
    const proposed = /^kriti\.vatapi-ganapatim-(\d+)\.md$/.exec(call.options.defaultPath.slice(folder.length + 1));
    assert.ok(proposed, call.options.defaultPath);
    assert.ok(Number(proposed[1]) >= start - 5 && Number(proposed[1]) <= Date.now());
    const body = await readFile(target, "utf8");
    assert.ok(body.startsWith("# Vatapi Ganapatim\n\n```carnatic\nraga: Hamsadhwani\ntala: Adi\ncomposer: Muthuswami Dikshitar\n"), body);
  });

  it("the settings dialog writes .quorin/carnatic/settings.json", async () => {
    await panelButton("⚙  Settings & packages").click();
    await page.waitForSelector(".cn-set-box");
    await shot(page, "settings-light");
    await page.selectOption(".cn-set-box #s-sa", "196.00");
    await page.fill(".cn-set-box #s-raga", 'A&amp;B "q"');
    await page.press(".cn-set-box #s-raga", "Tab");
    const file = join(folder, ".quorin", "carnatic", "settings.json");
    let saved;
    for (let i = 0; i < 50 && !(saved?.defaultRaga); i++) {
      saved = JSON.parse(await readFile(file, "utf8").catch(() => "{}"));
      if (!saved.defaultRaga) await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(saved.defaultSa, 196);
    assert.equal(saved.defaultRaga, 'A&amp;B "q"');
    assert.equal(saved.instrument, "veena");
    await page.click(".cn-set-box #s-close");
    assert.equal(await page.$(".cn-set-back"), null);
    await panelButton("⚙  Settings & packages").click();
    assert.equal(await page.inputValue(".cn-set-box #s-raga"), 'A&amp;B "q"');
    assert.equal(await page.$eval(".cn-set-box #s-sa", (s) => s.selectedOptions[0]?.textContent), "G3 · 196.00 Hz");
    await call("toggleTheme");
    await shot(page, "settings-dark");
    await call("toggleTheme");
    await page.mouse.click(5, 5);
    assert.equal(await page.$(".cn-set-back"), null);
  });

  it("the print button prints the page", async () => {
    await call("openPath", join(folder, "raga.md"));
    await page.waitForSelector("#editor .cn-inline .cn-btns");
    await page.evaluate(() => {
      window.__printed = 0;
      window.print = () => (window.__printed += 1);
    });
    await page.locator("#editor .cn-inline .cn-btn", { hasText: "⎙ Print/PDF" }).first().click();
    assert.equal(await page.evaluate(() => window.__printed), 1);
  });

  it("a grid row wider than the editor scrolls inside its grid, and the text still wraps at the editor's width", async () => {
    // A row with its lyric keeps to one line, however long.
    const row = `${"S R G P D S+ | ".repeat(8)}\nSa: ${"sa ri ga pa da sa | ".repeat(8)}`;
    const end = (await editorText()).indexOf("```\n\n```carnatic x");
    await page.evaluate(
      async ([at, text]) => (await import("/assets/main.js")).mainEditorView().dispatch({ changes: { from: at, insert: `${text}\n` } }),
      [end, row],
    );
    await page.waitForFunction(() => document.querySelectorAll("#editor .cn-inline")[1]?.querySelectorAll(".cn-sw").length === 9 + 48);
    const widths = await page.evaluate(() => {
      const scroller = document.querySelector("#editor .cm-scroller");
      const grid = document.querySelectorAll("#editor .cn-inline")[1];
      return { editor: scroller.scrollWidth - scroller.clientWidth, grid: grid.scrollWidth > grid.clientWidth };
    });
    assert.deepEqual(widths, { editor: 0, grid: true });
  });
});

describe("a long note in the preview", { timeout: 120_000 }, () => {
  const BLOCKS = 100;
  let folder, bridge, browser, page;
  const open = async (name) => {
    await page.evaluate(async (path) => (await import("/assets/main.js")).openPath(path), join(folder, name));
    await waitForStatus(page, `opened ${name}`);
  };
  const swaraCounts = () => page.$$eval("#preview .pv .cn-block", (blocks) => blocks.map((b) => b.querySelectorAll(".cn-sw").length));
  const allDrawn = () => page.waitForFunction(() => document.querySelectorAll("#preview .pv .cn-pending").length === 0);

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-music-long-"));
    await writeFile(join(folder, "first.md"), musicNote(BLOCKS, "First"));
    await writeFile(join(folder, "second.md"), musicNote(BLOCKS, "Second"));
    ({ bridge, browser, page } = await openFolderInPage(folder));
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("shows grids where the reader looks and keeps that place while the others are drawn", async () => {
    await open("first.md");
    await page.evaluate(async () => {
      const scroller = (await import("/assets/main.js")).mainEditorView().scrollDOM;
      scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
      // Idle time as a busy machine gives it: one grid a turn, so each turn's scroll counts.
      window.realIdle = window.requestIdleCallback;
      window.requestIdleCallback = (run) => setTimeout(() => run({ didTimeout: false, timeRemaining: () => 0 }), 1);
    });
    await page.click("#previewBtn");
    await page.waitForSelector("#preview .pv .cn-block");
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done))));
    const seen = () =>
      page.evaluate(() => {
        const view = document.getElementById("preview").getBoundingClientRect();
        const inView = (e) => e.getBoundingClientRect().bottom > view.top && e.getBoundingClientRect().top < view.bottom;
        const heading = [...document.querySelectorAll("#preview .pv h3")].find((h) => h.getBoundingClientRect().top >= view.top);
        return {
          placeholdersInView: [...document.querySelectorAll("#preview .pv .cn-pending")].filter(inView).length,
          waiting: document.querySelectorAll("#preview .pv .cn-pending").length,
          heading: heading.textContent,
          top: Math.round(heading.getBoundingClientRect().top - view.top),
        };
      });
    const first = await seen();
    assert.equal(first.placeholdersInView, 0);
    assert.notEqual(first.heading, "Piece 0");
    await allDrawn();
    const drawn = await seen();
    assert.equal(drawn.heading, first.heading);
    assert.ok(Math.abs(drawn.top - first.top) <= 2, `the heading moved from ${first.top} to ${drawn.top} px`);
    assert.deepEqual(await swaraCounts(), Array(BLOCKS).fill(SWARAS_PER_BLOCK));
    await page.evaluate(() => (window.requestIdleCallback = window.realIdle));
    await page.click("#previewBtn");
  });

  it("draws every waiting grid before the page is printed", async () => {
    await open("second.md");
    const counts = await page.evaluate(async () => {
      const { togglePreview } = await import("/assets/main.js");
      await togglePreview(true);
      const waiting = () => document.querySelectorAll("#preview .pv .cn-pending").length;
      const before = waiting();
      window.print();
      return { before, after: waiting() };
    });
    assert.ok(counts.before > 0, "some grids wait after the render");
    assert.equal(counts.after, 0);
    assert.deepEqual(await swaraCounts(), Array(BLOCKS).fill(SWARAS_PER_BLOCK));
    assert.deepEqual(browser.errors, []);
  });
});

describe("music settings without a folder", { timeout: 60_000 }, () => {
  it("work on the defaults and write nothing", async () => {
    const bridge = await startBridge();
    const browser = await openBrowser();
    try {
      const page = browser.page;
      await page.goto(bridge.url);
      await page.waitForSelector("body[data-ready=true]");
      await page.click('.side-tab[data-tab="carnatic"]');
      await page.locator("#pane-carnatic .cn-panel-btn", { hasText: "⚙  Settings & packages" }).last().click();
      assert.equal(await page.inputValue(".cn-set-box #s-tempo"), "80");
      await page.fill(".cn-set-box #s-tempo", "1000");
      await page.press(".cn-set-box #s-tempo", "Tab");
      assert.equal(await page.inputValue(".cn-set-box #s-tempo"), "400");
      const writes = await page.evaluate(() => window.__statusLog.filter((s) => /error/i.test(s)));
      assert.deepEqual(writes, []);
      assert.deepEqual(browser.errors, []);
    } finally {
      await browser.close();
      await bridge.stop();
    }
  });
});

describe("set-lists and repeated blocks in the preview", { timeout: 120_000 }, () => {
  const PIECE = "```carnatic\nraga: Mohanam\ntala: Adi\nS R G P ||\n```\n";
  const NAMES = ["Varnam (2)", "[draft] Kriti", "a]b(c)"];
  let folder, bridge, browser, page;
  const call = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js"))[n](...a), [name, args]);
  const open = async (name) => {
    await call("openPath", join(folder, name));
    await waitForStatus(page, `opened ${name}`);
  };

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-music-sets-"));
    for (const name of NAMES) await writeFile(join(folder, `${name}.md`), PIECE);
    const block = "```carnatic\ntempo: 60\nS R G M P D N S+ ||\n```\n";
    await writeFile(join(folder, "twice.md"), `# Twice\n\n${block}\n${block}`);
    ({ bridge, browser, page } = await openFolderInPage(folder));
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("links every piece of a set-list whole, whatever brackets and parentheses its name holds", async () => {
    await open(`${NAMES[0]}.md`);
    await call("togglePreview", true);
    await page.evaluate(async () => (await import("/assets/main.js")).music.hostApi.runCommand("carnatic.repertoire"));
    await page.waitForSelector(".rp-chk");
    for (const box of await page.locator(".rp-chk").all()) await box.check();
    await page.click("#rp-make");
    await waitForStatus(page, "created “Set-list”");
    await open("Set-list.md");
    await page.waitForSelector("#preview ol li a");
    const links = await page.$$eval("#preview ol li", (items) =>
      items.map((li) => [...li.querySelectorAll("a")].map((a) => [a.textContent, decodeURIComponent(a.getAttribute("href"))])),
    );
    // A "]" always ends a link's text in the preview: the title shows the look-alike "⁆" there.
    const expected = [...NAMES.map((name) => [[name.replaceAll("]", "⁆"), `${name}.md`]]), [["Twice", "twice.md"]]];
    const byPath = (x, y) => x[0][1].localeCompare(y[0][1]);
    assert.deepEqual(links.sort(byPath), expected.sort(byPath));
  });

  it("keeps a playing grid and its Stop button on its own block when the preview redraws", async () => {
    await open("twice.md");
    await page.waitForSelector("#preview .cn-block");
    const state = () =>
      page.$$eval("#preview .cn-block", (blocks) => blocks.map((b) => [b.querySelector(".cn-playing") !== null, b.querySelector(".cn-btn").textContent]));
    await page.locator("#preview .cn-block").first().locator(".cn-btn").first().click();
    await page.waitForSelector("#preview .cn-playing", { timeout: 30_000 });
    assert.deepEqual(await state(), [[true, "■ Stop"], [false, "▶ Play"]]);
    await page.evaluate(async () => (await import("/assets/main.js")).mainEditorView().dispatch({ changes: { from: 7, insert: " again" } }));
    await page.waitForFunction(() => document.querySelector("#preview h1")?.textContent === "Twice again");
    assert.deepEqual(await state(), [[true, "■ Stop"], [false, "▶ Play"]]);
    await page.locator("#preview .cn-block").first().locator(".cn-btn").first().click();
    assert.deepEqual(await state(), [[false, "▶ Play"], [false, "▶ Play"]]);
  });
});
