// The folder browser in headless Chromium on the real native commands (through quorin-bridge),
// on a generated folder of 5,000 notes in 50 sub-folders:
//   - folder open (button click, scripted dialog answer) to the filled note list: median and worst,
//     split into the native listing and the page's own drawing;
//   - scrolling the note list top to bottom, one step per frame: frame intervals and the share of
//     frames that took longer than 1.5 × the display's frame time.
// Usage: node bench/folder-list-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
// With QUORIN_BENCH_TRACE=file.json one more open is recorded as a DevTools performance trace and the
// page's main-thread time is printed by kind of work.
import { mkdir, mkdtemp, rm, utimes, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { app, preparePageBench, repo } from "./page-setup.mjs";

const { control, openBrowser, startBridge } = await preparePageBench();

const NOTES = Number(process.env.QUORIN_BENCH_NOTES ?? 5_000);
const FOLDERS = 50;
const OPENS = 7;
const TAGS = ["work", "ideas", "reading", "travel", "health", "code", "music", "family"];
const STATUSES = [null, "active", "on-hold", "completed", "dropped"];

async function makeFolder(root) {
  const now = Date.now() / 1000;
  for (let i = 0; i < NOTES; i++) {
    const dir = join(root, `area-${String(i % FOLDERS).padStart(2, "0")}`);
    if (i < FOLDERS) await mkdir(dir, { recursive: true });
    const tags = [TAGS[i % TAGS.length], TAGS[(i * 7) % TAGS.length]];
    const status = STATUSES[i % STATUSES.length];
    const head = ["---", `tags: [${[...new Set(tags)].join(", ")}]`, status ? `status: ${status}` : null, i % 40 === 0 ? "pinned: true" : null, "---"];
    const body = `# Note ${i} — résumé ${i % 97}\n\nFirst paragraph of note ${i}, with some words to fill an excerpt line.\n\n- [ ] task ${i}\n`;
    const file = join(dir, `note-${i}.md`);
    await writeFile(file, `${head.filter((l) => l !== null).join("\n")}\n${body}`);
    await utimes(file, now - i * 600, now - i * 600);
  }
}

/** Opens the folder once more under a DevTools performance trace and prints where the page's time went. */
async function traceOneOpen(page, bridge, folder, out) {
  const cdp = await page.context().newCDPSession(page);
  await control(bridge, "/__test/dialog", { open: [folder] });
  const done = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    transferMode: "ReturnAsStream",
    traceConfig: { includedCategories: ["devtools.timeline", "v8.execute", "blink.user_timing", "disabled-by-default-devtools.timeline"] },
  });
  await page.evaluate(async () => {
    document.getElementById("status").textContent = "";
    performance.mark("open");
    document.getElementById("openFolder").click();
    while (!document.getElementById("status").textContent.startsWith("vault")) await new Promise((r) => setTimeout(r, 5));
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
  });
  await cdp.send("Tracing.end");
  const { stream } = await done;
  let text = "";
  for (;;) {
    const piece = await cdp.send("IO.read", { handle: stream });
    text += piece.base64Encoded ? Buffer.from(piece.data, "base64").toString() : piece.data;
    if (piece.eof) break;
  }
  await writeFile(out, text);
  printTraceSplit(JSON.parse(text));
}

/** Self time per event name on the page's main thread, nested events taken out of their parents. */
function printTraceSplit(trace) {
  const events = (Array.isArray(trace) ? trace : trace.traceEvents).filter((e) => e.ph === "X" && e.dur !== undefined);
  const main = events.find((e) => e.name === "FunctionCall" || e.name === "UpdateLayoutTree");
  const onMain = events.filter((e) => e.pid === main?.pid && e.tid === main?.tid).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const self = new Map();
  const stack = [];
  for (const e of onMain) {
    while (stack.length && stack.at(-1).ts + stack.at(-1).dur <= e.ts) stack.pop();
    const parent = stack.at(-1);
    if (parent) self.set(parent.name, (self.get(parent.name) ?? 0) - e.dur / 1000);
    self.set(e.name, (self.get(e.name) ?? 0) + e.dur / 1000);
    stack.push(e);
  }
  console.log("one open traced; main-thread self time by event:");
  for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 14)) console.log(`  ${fmt(ms).padStart(10)}  ${name}`);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

const folder = await mkdtemp(join(tmpdir(), "quorin-folder-bench-"));
let bridge, browser;
try {
  await makeFolder(folder);
  bridge = await startBridge();
  browser = await openBrowser();
  const { page } = browser;
  await page.goto(bridge.url);
  await page.waitForSelector("body[data-ready=true]");

  // The native listing alone, for the split.
  const listing = [];
  for (let i = 0; i < OPENS; i++) {
    listing.push(
      await page.evaluate(async (root) => {
        const { invoke } = await import("/assets/main.js");
        const start = performance.now();
        await invoke("list_vault", { root });
        return performance.now() - start;
      }, folder),
    );
  }

  const opens = [];
  for (let i = 0; i < OPENS; i++) {
    await control(bridge, "/__test/dialog", { open: [folder] });
    await page.evaluate(() => {
      document.getElementById("status").textContent = "";
      window.__filled = new Promise((resolve) => {
        const start = performance.now();
        const list = document.getElementById("nlList");
        const watch = new MutationObserver(() => {
          if (list.querySelectorAll(".ncard").length > 0 && document.getElementById("status").textContent.startsWith("vault:")) {
            watch.disconnect();
            // The list counts as filled once it has been painted.
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
          }
        });
        watch.observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      document.getElementById("openFolder").click();
    });
    opens.push(await page.evaluate(() => window.__filled));
  }
  if (process.env.QUORIN_BENCH_TRACE) await traceOneOpen(page, bridge, folder, process.env.QUORIN_BENCH_TRACE);

  const scope = await page.textContent("#nlScope");
  if (scope !== `All Notes · ${NOTES}`) throw new Error(`expected all ${NOTES} notes listed, the list reads "${scope}"`);
  const drawn = await page.$$eval("#nlList .ncard", (cs) => cs.length);

  // Redrawing the note list and the tag pane from the loaded notes, painted.
  const redraws = [];
  for (let i = 0; i < OPENS; i++) {
    redraws.push(
      await page.evaluate(async () => {
        const { folderBrowser } = await import("/assets/main.js");
        const start = performance.now();
        folderBrowser.setTagFilter(null);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
        return performance.now() - start;
      }),
    );
  }

  const scroll = await page.evaluate(async () => {
    const list = document.getElementById("nlList");
    list.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const step = Math.ceil(list.clientHeight / 4);
    const intervals = [];
    let last = performance.now();
    await new Promise((resolve) => {
      const frame = (t) => {
        intervals.push(t - last);
        last = t;
        if (list.scrollTop + list.clientHeight >= list.scrollHeight || intervals.length > 1200) return resolve();
        list.scrollTop += step;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame((t) => {
        last = t;
        list.scrollTop += step;
        requestAnimationFrame(frame);
      });
    });
    return intervals;
  });
  const frameTime = median(scroll);
  const long = scroll.filter((d) => d > frameTime * 1.5);

  console.log(`notes: ${NOTES} in ${FOLDERS} folders`);
  console.log(`list_vault over the bridge: median ${fmt(median(listing))}, worst ${fmt(Math.max(...listing))}`);
  console.log(`open to filled note list: median ${fmt(median(opens))}, worst ${fmt(Math.max(...opens))} (goal < 500 ms)`);
  console.log(`page's share (open minus listing): ~${fmt(median(opens) - median(listing))}`);
  console.log(`cards in the page after the open: ${drawn}`);
  console.log(`redraw of the list of ${NOTES} notes and the tag pane, painted: median ${fmt(median(redraws))}, worst ${fmt(Math.max(...redraws))}`);
  console.log(
    `scroll: ${scroll.length} frames, median interval ${fmt(frameTime)}, worst ${fmt(Math.max(...scroll))}, ` +
      `frames over 1.5× median: ${long.length} (${((100 * long.length) / scroll.length).toFixed(1)}%)`,
  );
} finally {
  await browser?.close();
  await bridge?.stop();
  await rm(folder, { recursive: true, force: true });
}
