// The core plugins on a fixture folder and the real commands: the Tasks and Backlinks panels,
// today's daily note created once, the graph view opened, clicked and closed, and Graph View
// switched off per folder. The graph's screenshot goes to test-results/.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { openFolderInPage, waitForStatus } from "./harness.mjs";

const two = (n) => String(n).padStart(2, "0");
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
};

describe("core plugins", { timeout: 120_000 }, () => {
  let folder, bridge, browser, page;
  const waitStatus = (text) => waitForStatus(page, text);
  const call = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js"))[n](...a), [name, args]);
  const command = async (title) => {
    await page.keyboard.press("Control+Shift+p");
    await page.waitForSelector("#palette:not(.hidden)");
    await page.keyboard.type(title);
    await page.keyboard.press("Enter");
  };

  /**
   * Resolves once the view has shown `more` frames since the call, or has closed, with the canvas's
   * cursor then (null once closed). Pointer input that arrives while a frame is worked out takes
   * effect when that frame is shown, so after one more frame all input given so far has acted.
   */
  const framesGrow = (more) =>
    page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const overlay = document.querySelector(".gv-overlay");
          const goal = Number(overlay?.dataset.frames ?? 0) + n;
          const check = () => {
            if (overlay?.isConnected && Number(overlay.dataset.frames ?? 0) < goal) return;
            observer.disconnect();
            resolve(overlay?.isConnected ? overlay.querySelector("canvas").style.cursor : null);
          };
          const observer = new MutationObserver(check);
          observer.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["data-frames"] });
          check();
        }),
      more,
    );

  /**
   * The spots of the canvas drawn in the note colour, nearest `near` first, in page coordinates: a
   * screenshot read in the page, so that the pointer goes to a few places rather than combing the
   * view frame by frame.
   */
  const noteSpots = async (near) => {
    const box = await page.locator(".gv-overlay .gv-canvas").boundingBox();
    const png = (await page.screenshot({ clip: box })).toString("base64");
    const spots = await page.evaluate(async (png) => {
      const bytes = Uint8Array.from(atob(png), (c) => c.charCodeAt(0));
      const image = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const ctx = new OffscreenCanvas(image.width, image.height).getContext("2d", { willReadFrequently: true });
      ctx.fillStyle = getComputedStyle(document.documentElement).getPropertyValue("--accent");
      ctx.fillRect(0, 0, 1, 1);
      const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
      ctx.drawImage(image, 0, 0);
      const { data, width } = ctx.getImageData(0, 0, image.width, image.height);
      const found = [];
      for (let at = 0; at < data.length; at += 4) {
        if (Math.abs(data[at] - r) + Math.abs(data[at + 1] - g) + Math.abs(data[at + 2] - b) > 12) continue;
        const x = (at / 4) % width;
        const y = Math.floor(at / 4 / width);
        const spot = found.find((s) => Math.hypot(s.x / s.n - x, s.y / s.n - y) < 14);
        if (spot) Object.assign(spot, { x: spot.x + x, y: spot.y + y, n: spot.n + 1 });
        else found.push({ x, y, n: 1 });
      }
      return found.map((s) => ({ x: s.x / s.n, y: s.y / s.n }));
    }, png);
    const away = (at) => Math.hypot(at.x - near.x, at.y - near.y);
    return spots.map((s) => ({ x: box.x + s.x, y: box.y + s.y })).sort((p, q) => away(p) - away(q));
  };

  /** Moves the pointer onto the note nodes nearest `near` until the canvas shows the node cursor. */
  const findNode = async (near) => {
    for (let look = 0; look < 5; look++) {
      for (const at of await noteSpots(near)) {
        await page.mouse.move(at.x, at.y);
        if ((await framesGrow(1)) === "pointer") return at;
      }
    }
    return null;
  };

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-core-"));
    await writeFile(join(folder, "project.md"), "# Project\n\n- [x] plan\n- [ ] build\n- [ ] ship\n");
    await writeFile(join(folder, "alpha.md"), "# Alpha <i>\n\nWorking on the PROJECT today\n- [x] one\n- [x] two\n");
    await writeFile(join(folder, "beta.md"), "---\nstatus: active\n---\n# Beta\n\nSee [[project]] and #idea\n- [ ] later\n");
    await writeFile(join(folder, "x.md"), "# X\n\nx marks nothing\n");
    ({ bridge, browser, page } = await openFolderInPage(folder));
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("sums the folder's tasks, active note first", async () => {
    await command("Show Tasks");
    await page.waitForSelector("#pane-tasks.active .tk-summary");
    assert.equal(await page.textContent("#pane-tasks .tk-summary"), "3 / 6 done50%");
    const items = await page.locator("#pane-tasks .tk-item").evaluateAll((els) =>
      els.map((e) => [e.querySelector(".tk-title").textContent, e.querySelector(".tk-meta").textContent]),
    );
    assert.deepEqual(items, [
      ["ActiveBeta", "1 of 1 remaining"],
      ["Project", "2 of 3 remaining"],
    ]);
    await page.click("#pane-tasks .tk-item >> nth=1");
    await waitStatus("opened project.md");
  });

  it("lists the notes that mention the current note", async () => {
    await command("Show Backlinks");
    await page.waitForSelector("#pane-backlinks.active .bl-head");
    assert.equal(await page.textContent("#pane-backlinks .bl-head"), "2 mentions of “project”");
    const titles = await page.locator("#pane-backlinks .bl-title").allTextContents();
    assert.deepEqual(titles.sort(), ["Alpha <i>", "Beta"]);
    await page.click("#pane-backlinks .bl-item:has-text('Alpha')");
    await waitStatus("opened alpha.md");
    // A one-letter stem finds nothing.
    await call("openPath", join(folder, "x.md"));
    await page.waitForFunction(() => document.querySelector("#pane-backlinks .bl-empty")?.textContent === "No notes mention x yet.");
  });

  it("creates today's daily note once and opens it both times", async () => {
    const name = `${today()}.md`;
    await command("Open today's daily note");
    await waitStatus(`opened ${name}`);
    const path = join(folder, "Daily", name);
    assert.equal(await readFile(path, "utf8"), `# ${today()}\n\n`);
    await writeFile(path, "# kept\n");
    await command("Open today's daily note");
    await waitStatus(`opened ${name}`);
    assert.equal(await readFile(path, "utf8"), "# kept\n");
    assert.deepEqual(await readdir(join(folder, "Daily")), [name]);
  });

  // Chromium draws through helper threads; without workers, or when they fail to start, the page
  // draws every frame itself.
  const workerSetups = {
    none: () => ((window.savedWorker = window.Worker), (window.Worker = undefined)),
    failing: () => {
      const Real = (window.savedWorker = window.Worker);
      window.Worker = class extends Real {
        constructor() {
          super("/assets/no-such-worker.js");
        }
      };
    },
  };
  for (const [mode, shot, setup] of [
    ["with helper threads", "graph-view.png", null],
    ["on the page alone", "graph-view-page-alone.png", "none"],
    ["when the helper threads fail to start", "graph-view-helpers-failed.png", "failing"],
  ]) {
    it(`opens the graph, opens a note by a click on its node, and closes on Escape, ${mode}`, async () => {
      if (setup) await page.evaluate(workerSetups[setup]);
      try {
        await page.click("#graphBtn");
        await page.waitForSelector(".gv-overlay canvas");
        const head = await page.locator(".gv-overlay > div").first().textContent();
        assert.match(head, /^Knowledge graph\d+ notes · 1 tags · \d+ links/);
        const shown = page.locator(".gv-overlay canvas:visible");
        if (setup) {
          // Time enough for helpers to show bands, had any started: none may.
          await page.waitForTimeout(1500);
          await framesGrow(3);
          assert.equal(await shown.count(), 1);
        } else {
          // Helpers start when a busy machine lets them; their bands show once they are ready.
          await shown.nth(1).waitFor();
          await framesGrow(3);
        }
        await mkdir(join(process.cwd(), "test-results"), { recursive: true });
        await page.screenshot({ path: join(process.cwd(), "test-results", shot) });
        await page.keyboard.press("Escape");
        await page.waitForSelector(".gv-overlay", { state: "detached" });

        await page.click("#graphBtn");
        await page.waitForSelector(".gv-overlay canvas");
        await framesGrow(3);
        const centre = await page.evaluate(() => {
          const box = document.querySelector(".gv-overlay canvas").getBoundingClientRect();
          return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
        });
        // Hold a node, drag it to a known point and let go there: the drag opens nothing.
        const held = await findNode(centre);
        await page.mouse.down();
        const drop = { x: centre.x + 150, y: centre.y - 120 };
        await page.mouse.move(drop.x, drop.y, { steps: 4 });
        await page.mouse.up();
        assert.ok(held && (await framesGrow(1)) !== null);
        // A click without movement on a node opens its note (the tag node opens nothing, so go for a note).
        let opened = false;
        for (let attempt = 0; attempt < 5 && !opened; attempt++) {
          const at = await findNode(attempt === 0 ? drop : centre);
          assert.ok(at, "a node under the pointer");
          await page.mouse.down();
          await page.mouse.up();
          opened = (await framesGrow(1)) === null;
        }
        assert.ok(opened);
        await page.waitForSelector(".gv-overlay", { state: "detached" });
        await page.waitForFunction(() => /^opened /.test(document.getElementById("status")?.textContent ?? ""));
      } finally {
        if (setup) await page.evaluate(() => (window.Worker = window.savedWorker));
      }
    });
  }

  it("switching Graph View off writes core-plugins.json and leaves the graph button without effect", async () => {
    await command("Core Plugins…");
    await page.waitForSelector("#modal:not(.hidden) [data-cp=graph-view]");
    assert.deepEqual(await page.locator("[data-cp]").evaluateAll((els) => els.map((e) => e.getAttribute("data-cp"))).then((ids) => ids.slice(0, 4)), [
      "tasks",
      "backlinks",
      "daily-notes",
      "graph-view",
    ]);
    await page.uncheck("[data-cp=graph-view]");
    const file = join(folder, ".quorin", "core-plugins.json");
    let saved = null;
    for (let i = 0; i < 100 && saved === null; i++) {
      try {
        saved = JSON.parse(await readFile(file, "utf8"));
      } catch {
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    assert.equal(saved?.["graph-view"], false);
    await page.keyboard.press("Escape");
    await page.click("#graphBtn");
    await page.waitForTimeout(300);
    assert.equal(await page.$(".gv-overlay"), null);
  });

  it("ran without page errors", () => {
    assert.deepEqual(browser.errors, []);
  });
});
