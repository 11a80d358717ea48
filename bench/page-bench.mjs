// The page in headless Chromium on the real native commands (through quorin-bridge), on a
// generated 10,000-line note:
//   - keystroke to next paint (median and 95th percentile) once the note is parsed, beside the
//     first keys typed while it is still being parsed and a bare <textarea> timed the same way;
//     once with frames paced to 60 Hz as on a display, once with frames not paced at all,
//   - last keystroke to updated problem marks, beyond the 250 ms pause, and where that time goes,
//   - beside it, unpaced, a peer: the editor library alone with its stock Markdown language,
//   - size of the initial bundle (the start page's script and style sheet with every chunk they
//     import statically; parts loaded on demand are left out).
// Usage: node bench/page-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { app, preparePageBench, repo } from "./page-setup.mjs";
import { keystrokesToPaint, longNote, summary, UNPACED_FLAGS } from "./page-typing.mjs";

const dist = join(app, "dist");
const { openBrowser, startBridge } = await preparePageBench();

const LINES = Number(process.env.QUORIN_BENCH_LINES ?? 10_000);
const KEYSTROKES = 300;
const PAUSES = 20;
/** A freshly opened note is parsed to its end in idle time: keys typed meanwhile are timed apart. */
const SETTLE_MS = 3000;
const EARLY_KEYSTROKES = 20;

/** The start page's own script and style sheet and every chunk reached through static imports. */
function initialBundleBytes() {
  const assets = join(dist, "assets");
  const seen = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const code = readFileSync(file, "utf8");
    // Static imports only: `import … from "./x.js"` and `import "./x.js"`, never `import("./x.js")`.
    for (const m of code.matchAll(/(?:\bfrom|\bimport)\s*["']([^"']+\.js)["']/g)) visit(resolve(dirname(file), m[1]));
  };
  visit(join(assets, "main.js"));
  const files = [join(dist, "index.html"), join(assets, "main.css"), ...seen];
  return { files: files.length, bytes: files.reduce((n, f) => n + statSync(f).size, 0) };
}

/** The same probe on a plain text area laid over the page. */
async function bareTextareaToPaint(page) {
  await page.evaluate(() => {
    const area = document.createElement("textarea");
    area.id = "bench-bare-textarea";
    Object.assign(area.style, { position: "fixed", left: "10px", top: "10px", width: "300px", height: "200px", zIndex: "10000" });
    document.body.append(area);
    area.focus();
  });
  const result = await keystrokesToPaint(page, KEYSTROKES);
  await page.evaluate(() => document.getElementById("bench-bare-textarea")?.remove());
  return result;
}


/**
 * The problem marks after each of PAUSES bursts of typing, split at the page's marks and the
 * analyze request's resource timing: the timer firing after the pause, taking and encoding the
 * note, the round trip through the bridge (which includes the native analysis), reading the reply
 * and the page's own work up to the marks.
 */
async function problemMarks(page) {
  const rows = [];
  await page.evaluate(() => performance.setResourceTimingBufferSize(100_000));
  for (let i = 0; i < PAUSES; i++) {
    const before = await page.evaluate(() => performance.getEntriesByName("quorin:problems-shown").length);
    for (const key of ["KeyB", "KeyC", "Backspace"]) await page.keyboard.press(key);
    await page.waitForFunction((n) => performance.getEntriesByName("quorin:problems-shown").length > n, before, { timeout: 10_000 });
    rows.push(
      await page.evaluate(() => {
        const at = (name) => performance.getEntriesByName(name).at(-1).startTime;
        const started = at("quorin:analysis-start");
        const request = performance
          .getEntriesByType("resource")
          .findLast((e) => e.name.includes("/__ipc") && e.startTime >= started);
        const shown = at("quorin:problems-shown");
        const reply = at("quorin:analysis-reply");
        return {
          total: shown - window.__lastKeyDown - 250,
          timer: started - window.__lastKeyDown - 250,
          encode: request.startTime - started,
          roundTrip: request.responseEnd - request.startTime,
          readReply: reply - request.responseEnd,
          page: shown - reply,
        };
      }),
    );
  }
  return Object.fromEntries(Object.keys(rows[0]).map((k) => [k, summary(rows.map((r) => r[k]))]));
}

/** One page on a fresh bridge and browser: typing just after opening, typing once parsed, the bare textarea. */
async function session(notePath, browserArgs, measureMarks) {
  const bridge = await startBridge([notePath]);
  const browser = await openBrowser({ args: browserArgs });
  const { page } = browser;
  try {
    await page.goto(bridge.url);
    await page.waitForFunction(() => document.getElementById("status")?.textContent === "opened long.md", null, { timeout: 30_000 });
    await page.click(".cm-content");
    await page.keyboard.press("Control+End");
    const early = await keystrokesToPaint(page, EARLY_KEYSTROKES);
    await page.waitForTimeout(SETTLE_MS);
    const paints = await keystrokesToPaint(page, KEYSTROKES);
    const marks = measureMarks ? await problemMarks(page) : null;
    const bare = await bareTextareaToPaint(page);
    return { early, paints, bare, marks, load: loadAverage() };
  } finally {
    await browser.close();
    await bridge.stop();
  }
}

/** The peer editor as one classic script, built from the page's own copy of the library. */
async function peerEditorScript() {
  const esbuild = createRequire(join(app, "package.json"))("esbuild");
  const result = await esbuild.build({
    entryPoints: [join(repo, "bench/page-peer-editor.ts")],
    nodePaths: [join(app, "node_modules")],
    bundle: true,
    format: "iife",
    minify: true,
    write: false,
    logLevel: "warning",
  });
  return result.outputFiles[0].text;
}

/** The peer on a blank page, timed as the page is after the same settling. */
async function peerSession(noteText) {
  const browser = await openBrowser({ args: UNPACED_FLAGS });
  const { page } = browser;
  try {
    await page.setContent("<!doctype html><html><body style='margin:0'></body></html>");
    await page.addScriptTag({ content: await peerEditorScript() });
    await page.evaluate((doc) => window.startPeerEditor(doc), noteText);
    await page.click(".cm-content");
    await page.keyboard.press("Control+End");
    await page.waitForTimeout(SETTLE_MS);
    return { paints: await keystrokesToPaint(page, KEYSTROKES), load: loadAverage() };
  } finally {
    await browser.close();
  }
}

const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

const folder = await mkdtemp(join(tmpdir(), "quorin-page-bench-"));
const notePath = join(folder, "long.md");
await writeFile(notePath, longNote(LINES));
try {
  // Paced frames are what a user sees on a 60 Hz display, but they hide the editor's own cost: a
  // key waits for the next frame whatever the editor does, so even the bare textarea's p95 is about
  // one frame. Unpaced, the next frame follows as soon as the key's work is done, so the figure is
  // the editor's own latency; each is shown beside the bare textarea's floor under the same pacing.
  const paced = await session(notePath, [], true);
  const unpaced = await session(notePath, UNPACED_FLAGS, false);
  const peer = await peerSession(readFileSync(notePath, "utf8"));
  const bundle = initialBundleBytes();

  const ms = (v) => `${v.toFixed(1)} ms`;
  const line = (s) => `median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)}`;
  const typing = (label, run, goal = "") => {
    console.log(`${label} (${KEYSTROKES} keys): ${line(run.paints)}${goal}`);
    console.log(`  the first ${EARLY_KEYSTROKES} keys right after opening, while the rest of the note is parsed: ${line(run.early)}`);
    console.log(`  a bare textarea on the same page, timed the same way: ${line(run.bare)}`);
    console.log(`  load average: ${run.load}`);
  };
  const marks = paced.marks;
  console.log(`note: ${LINES} lines, ${(statSync(notePath).size / 1024).toFixed(0)} KiB`);
  typing("keystroke to next paint, frames paced to 60 Hz", paced, "  (a key waits for the display's next frame: see the bare textarea)");
  typing(`keystroke to next frame, frames not paced (${UNPACED_FLAGS.join(" ")})`, unpaced, "  (goal: p95 < 16 ms)");
  const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
  console.log(`  the peer, the editor library alone with its stock Markdown language, timed the same way: ${line(peer.paints)}`);
  console.log(`    the page against the peer: median ${ratio(unpaced.paints.median, peer.paints.median)}, p95 ${ratio(unpaced.paints.p95, peer.paints.p95)} (load average: ${peer.load})`);
  console.log(`last keystroke to problem marks beyond the 250 ms pause (${PAUSES} bursts): median ${ms(marks.total.median)}, p95 ${ms(marks.total.p95)}  (goal: < 50 ms)`);
  const part = (label, s) => console.log(`  ${label}: median ${ms(s.median)}, p95 ${ms(s.p95)}`);
  part("the analysis timer firing after the pause", marks.timer);
  part("taking and encoding the note, to the request", marks.encode);
  part("the analyze request through the bridge, native analysis included", marks.roundTrip);
  part("reading the reply", marks.readReply);
  part("the page's own work from the analysis reply to the marks", marks.page);
  console.log(`initial bundle: ${(bundle.bytes / 1024).toFixed(0)} KiB in ${bundle.files} files  (goal: < 1.5 MB)`);
  console.log(`load average: ${loadAverage()}`);
} finally {
  await rm(folder, { recursive: true, force: true });
}
