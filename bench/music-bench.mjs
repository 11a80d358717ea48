// The music notation on the page in headless Chromium on the real native commands (through
// quorin-bridge), on a generated note of 200 notation blocks (about 5,000 lines):
//   - the preview transform's script time for the first render and after a one-character edit in
//     one block, with the grids built per render (an unchanged block keeps its grid); the grids
//     that wait in placeholders are then timed as they are drawn near the view or in idle time,
//   - keystroke to next frame (frames not paced) typing in the middle block, beside the same figure
//     on the page benchmark's 10,000-line note in the same run, the inline grids redrawn per key and
//     the patches that brought them to the newest text;
//     then, with more keys typed under a trace, where each note's keystroke spends main-thread time.
// Usage: node bench/music-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { preparePageBench } from "./page-setup.mjs";
import { keystrokesToPaint, longNote, mainThreadPerKey, summary, UNPACED_FLAGS } from "./page-typing.mjs";
import { musicNote } from "../app/test/e2e/music-note.mjs";

const { openBrowser, startBridge } = await preparePageBench();

const BLOCKS = 200;
const EDITS = 15;
const KEYSTROKES = 200;
const TRACED_KEYSTROKES = 100;
const SETTLE_MS = 3000;
/** Wraps each preview transform so that its script time is recorded per render. */
async function timePreviewTransforms(page) {
  await page.evaluate(async () => {
    const { previewTransforms } = await import("/assets/main.js");
    window.__transformRuns = [];
    for (let i = 0; i < previewTransforms.length; i++) {
      const transform = previewTransforms[i];
      previewTransforms[i] = (root) => {
        const start = performance.now();
        try {
          return transform(root);
        } finally {
          window.__transformRuns.push(performance.now() - start);
          window.__renderEnd = performance.now();
          window.__waitingAfterRender = root.querySelectorAll(".cn-pending").length;
        }
      };
    }
  });
}

/** The transforms' time and the grids built in the next render. */
async function nextRender(page, runsBefore) {
  await page.waitForFunction((n) => window.__transformRuns.length > n, runsBefore, { timeout: 30_000 });
  await page.waitForTimeout(50);
  return page.evaluate(async (n) => {
    const { music } = await import("/assets/main.js");
    const ms = window.__transformRuns.slice(n).reduce((a, b) => a + b, 0);
    return { ms, built: music.previewGridStats.built, reused: music.previewGridStats.reused, runs: window.__transformRuns.length };
  }, runsBefore);
}

/** Where the middle block's first swara row ends. */
async function middleRowEnd(page) {
  return page.evaluate(async (blocks) => {
    const { mainEditorText } = await import("/assets/main.js");
    const text = mainEditorText();
    const heading = text.indexOf(`### Piece ${Math.floor(blocks / 2)}\n`);
    const row = text.indexOf("Sw: ", heading);
    return text.indexOf("\n", row);
  }, BLOCKS);
}

/** The page's turns of drawing waiting grids (their measures in its performance timeline). */
const laterTurns = (page) =>
  page.evaluate(() => performance.getEntriesByName("notation grids drawn later").map((m) => m.duration));

/** Waits until no grid of the preview waits any more; how many waited and what drawing them cost. */
async function laterGrids(page, turnsBefore) {
  const allShown = await page.waitForFunction(
    () => document.querySelectorAll("#preview .pv .cn-pending").length === 0 && performance.now(),
    null,
    { timeout: 60_000 },
  );
  const wallMs = (await allShown.jsonValue()) - (await page.evaluate(() => window.__renderEnd));
  const waiting = await page.evaluate(() => window.__waitingAfterRender);
  const turns = (await laterTurns(page)).slice(turnsBefore);
  return { waiting, ms: turns.reduce((a, b) => a + b, 0), longest: Math.max(0, ...turns), turns: turns.length, wallMs };
}

async function previewFigures(page) {
  await timePreviewTransforms(page);
  const turnsBefore = (await laterTurns(page)).length;
  await page.click("#previewBtn");
  const first = await nextRender(page, 0);
  const later = await laterGrids(page, turnsBefore);
  const grids = await page.$$eval("#preview .pv .cn-block", (b) => b.length);
  const edits = [];
  let runs = first.runs;
  for (let i = 0; i < EDITS; i++) {
    const at = await middleRowEnd(page);
    await page.evaluate(async (pos) => {
      const view = (await import("/assets/main.js")).mainEditorView();
      view.dispatch({ changes: { from: pos, insert: " G" } });
    }, at);
    const render = await nextRender(page, runs);
    runs = render.runs;
    edits.push(render);
  }
  await page.click("#previewBtn");
  return { first, later, grids, edits };
}

/** Counts the scroll events of the editor's scroller from now on; each makes the editor measure again. */
const countScrolls = (page) =>
  page.evaluate(() => {
    window.__scrolls = 0;
    document.querySelector(".cm-scroller").addEventListener("scroll", () => (window.__scrolls += 1));
  });

/** Keystrokes to paint, with the scroll events per key they caused. */
async function timedKeys(page) {
  await countScrolls(page);
  const paints = await keystrokesToPaint(page, KEYSTROKES);
  return { paints, scrollsPerKey: (await page.evaluate(() => window.__scrolls)) / KEYSTROKES };
}

/** Types into the middle block's first row; counts the inline grids drawn or redrawn meanwhile. */
async function typingInMiddleBlock(page) {
  const at = await middleRowEnd(page);
  await page.evaluate(async (pos) => {
    const view = (await import("/assets/main.js")).mainEditorView();
    view.dispatch({ selection: { anchor: pos }, scrollIntoView: true });
    view.focus();
  }, at);
  await page.waitForTimeout(SETTLE_MS);
  const gridStats = () => page.evaluate(async () => ({ ...(await import("/assets/main.js")).music.inlineGridStats }));
  const before = await gridStats();
  const keys = await timedKeys(page);
  const after = await gridStats();
  const perKey = (name) => (after[name] - before[name]) / KEYSTROKES;
  return { ...keys, drawnPerKey: perKey("drawn"), patchesPerKey: perKey("patched"), thread: await mainThreadPerKey(page, TRACED_KEYSTROKES) };
}

async function withPage(notePath, name, work) {
  const bridge = await startBridge([notePath]);
  const browser = await openBrowser({ args: UNPACED_FLAGS });
  try {
    await browser.page.goto(bridge.url);
    await browser.page.waitForFunction((n) => document.getElementById("status")?.textContent === `opened ${n}`, name, { timeout: 30_000 });
    return await work(browser.page);
  } finally {
    await browser.close();
    await bridge.stop();
  }
}

const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const folder = await mkdtemp(join(tmpdir(), "quorin-music-bench-"));
const musicPath = join(folder, "music.md");
const longPath = join(folder, "long.md");
const music = musicNote(BLOCKS);
await writeFile(musicPath, music);
await writeFile(longPath, longNote(10_000));
try {
  const preview = await withPage(musicPath, "music.md", previewFigures);
  const typing = await withPage(musicPath, "music.md", typingInMiddleBlock);
  const peer = await withPage(longPath, "long.md", async (page) => {
    await page.click(".cm-content");
    await page.keyboard.press("Control+End");
    await page.waitForTimeout(SETTLE_MS);
    return { ...(await timedKeys(page)), thread: await mainThreadPerKey(page, TRACED_KEYSTROKES) };
  });

  const ms = (v) => `${v.toFixed(1)} ms`;
  const line = (s) => `median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)}`;
  console.log(`note: ${BLOCKS} notation blocks, ${music.split("\n").length} lines, ${(music.length / 1024).toFixed(0)} KiB`);
  console.log(`preview transforms, first render: ${ms(preview.first.ms)}, ${preview.first.built} grids built  (goal: < 50 ms)`);
  const later = preview.later;
  console.log(`  the ${later.waiting} waiting grids, drawn near the view or in idle time: ${ms(later.ms)} of script in ${later.turns} turns, longest ${ms(later.longest)}; all ${preview.grids} shown ${ms(later.wallMs)} after the render`);
  const edits = summary(preview.edits.map((e) => e.ms));
  const built = [...new Set(preview.edits.map((e) => e.built))].join("/");
  console.log(`preview transforms after a one-character edit in one block (${EDITS} edits): ${line(edits)}; grids built per render: ${built}  (goal: < 50 ms, 1 built)`);
  console.log(`keystroke to next frame typing in the middle block, frames not paced (${KEYSTROKES} keys): ${line(typing.paints)}`);
  console.log(`  inline grids drawn or redrawn per key: ${typing.drawnPerKey.toFixed(2)}  (goal: 1), in ${typing.patchesPerKey.toFixed(2)} patches per key, several keys before a frame making one; the editor's scroll events per key: ${typing.scrollsPerKey.toFixed(2)}, in the 10,000-line note ${peer.scrollsPerKey.toFixed(2)}`);
  console.log(`  the page benchmark's 10,000-line note, timed the same way in this run: ${line(peer.paints)}`);
  console.log(`  the music note against it: p95 ${(typing.paints.p95 / peer.paints.p95).toFixed(2)}×  (goal: ≤ 1.2×)`);
  const thread = (label, t) =>
    console.log(`  ${label}: ${ms(t.all)} (script ${ms(t.script)}, style ${ms(t.style)}, layout ${ms(t.layout)}, paint and compositing ${ms(t.paint)}, other ${ms(t.other)}) in ${t.frames.toFixed(2)} frames`);
  console.log(`main-thread time per key, its own thread time under a trace (${TRACED_KEYSTROKES} more keys each):`);
  thread("the music note's middle block", typing.thread);
  thread("the 10,000-line note", peer.thread);
  console.log(`load average: ${loadAverage()}`);
} finally {
  await rm(folder, { recursive: true, force: true });
}
