// The AI panel in headless Chromium on the real native commands (through quorin-bridge), against a
// fake Ollama server on a loopback port:
//   - first piece to the panel: from the server's write of the reply's first line to the next paint
//     after the chat bubble shows it, on one clock (the wall clock of both processes), goal < 50 ms;
//   - the panel's main-thread time per piece over a 10,000-piece reply;
//   - 10,000 pieces of 4-8 characters, one per millisecond, streamed by "continue" into the
//     10,000-line note while keys are typed: the longest gap between frames (goal: none over 25 ms
//     at 60 Hz) and keystroke to paint beside the same typing without a stream (goal: p95 within 20%);
//   - unlocking five stored keys, from the passphrase dialog's OK to the key shown ready, goal < 1 s.
// Usage: node bench/ai-page-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
//        AI_BENCH_ONLY=stream runs the continue stream alone.
import { mkdtemp, rm } from "node:fs/promises";
import { readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { app, preparePageBench } from "./page-setup.mjs";
import { keystrokesToPaint, longNote, summary } from "./page-typing.mjs";
import { PASSPHRASE, pieces, prepareAiFolder, withoutProxies } from "./ai-bench-setup.mjs";

withoutProxies();

const { openFolderInPage, waitForStatus } = await preparePageBench();
const { startFakeProvider } = await import(join(app, "test/e2e/fake-providers.mjs"));

const FIRST_PIECE_ROUNDS = 30;
const PIECES = 10_000;
const KEYSTROKES = 200;
const UNLOCKS = 5;
const ms = (v) => `${v.toFixed(1)} ms`;
const line = (s) => `median ${ms(s.median)}, p95 ${ms(s.p95)}, max ${ms(s.max)}`;
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

async function firstPieceToPanel(page, ollama) {
  await page.evaluate(() => {
    window.__firstPaints = [];
    window.__armed = false;
    new MutationObserver(() => {
      if (!window.__armed) return;
      const bubble = [...document.querySelectorAll("#pane-ai .ai-bot")].at(-1);
      if (!bubble || bubble.textContent === "…") return;
      window.__armed = false;
      requestAnimationFrame(() => setTimeout(() => window.__firstPaints.push(performance.timeOrigin + performance.now()), 0));
    }).observe(document.getElementById("sidebarBody"), { childList: true, characterData: true, subtree: true });
  });
  const writes = [];
  ollama.onFirstWrite = (t) => writes.push(t);
  ollama.script = { pieces: ["first", " second"], delayMs: 30 };
  for (let i = 0; i < FIRST_PIECE_ROUNDS; i++) {
    await page.evaluate(() => (window.__armed = true));
    await page.fill("#pane-ai textarea", `question ${i}`);
    await page.press("#pane-ai textarea", "Enter");
    await page.waitForFunction((n) => window.__firstPaints.length > n, i);
    await page.waitForSelector("#pane-ai .ai-send:not([disabled])");
  }
  ollama.onFirstWrite = null;
  const paints = await page.evaluate(() => window.__firstPaints);
  return summary(paints.map((t, i) => t - writes[i]));
}

/** Main-thread seconds by kind (Chromium's own counters) spent while `run` goes. */
async function mainThreadTime(page, run) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const started = performance.now();
  await run();
  const wall = performance.now() - started;
  const after = await metrics();
  await cdp.detach();
  const spent = (name) => (after[name] - before[name]) * 1000;
  return { task: spent("TaskDuration"), script: spent("ScriptDuration"), layout: spent("LayoutDuration"), style: spent("RecalcStyleDuration"), wall };
}

/** The panel's reply of PIECES pieces, beside the same stream on a channel that does nothing with them. */
async function panelTimePerPiece(page, ollama) {
  ollama.script = { pieces: pieces(PIECES), delayMs: 1 };
  const bare = await mainThreadTime(page, () =>
    page.evaluate(async (baseUrl) => {
      const main = await import("/assets/main.js");
      await main.invoke("ai_chat_stream", {
        provider: "ollama", model: "m", baseUrl, apiKey: null, system: null,
        messages: [{ role: "user", content: "x" }], onChunk: new main.Channel(() => {}),
      });
    }, ollama.url),
  );
  const panel = await mainThreadTime(page, async () => {
    await page.fill("#pane-ai textarea", "a long answer please");
    await page.press("#pane-ai textarea", "Enter");
    await page.waitForSelector("#pane-ai .ai-send[disabled]");
    await page.waitForSelector("#pane-ai .ai-send:not([disabled])", { timeout: 120_000 });
  });
  return { bare, panel };
}

async function unlockFiveKeys(page) {
  const times = [];
  for (let i = 0; i < UNLOCKS; i++) {
    // A refresh of the file list locks the keys again.
    await page.evaluate(async () => (await import("/assets/main.js")).folderBrowser.refreshFiles());
    await page.waitForFunction(() => document.querySelector("#pane-ai .ai-key span")?.textContent === "🔒 key locked");
    await page.click("#pane-ai .ai-key-btn");
    await page.fill(".pass-back .pass-in", PASSPHRASE);
    await page.evaluate(() => {
      window.__unlock = null;
      document.querySelector(".pass-back .pass-ok").addEventListener("click", (e) => (window.__okAt = e.timeStamp), { capture: true });
      const pane = document.getElementById("pane-ai");
      const seen = new MutationObserver(() => {
        if (pane.querySelector(".ai-key span")?.textContent !== "🔓 key ready") return;
        seen.disconnect();
        requestAnimationFrame(() => setTimeout(() => (window.__unlock = performance.now() - window.__okAt), 0));
      });
      seen.observe(pane, { childList: true, subtree: true, characterData: true });
    });
    await page.click(".pass-back .pass-ok");
    await page.waitForFunction(() => window.__unlock !== null, null, { timeout: 30_000 });
    times.push(await page.evaluate(() => window.__unlock));
  }
  return summary(times);
}

async function streamWhileTyping(page, ollama, folder) {
  await page.evaluate(async (path) => (await import("/assets/main.js")).openPath(path), join(folder, "long.md"));
  await page.click(".cm-content");
  await page.keyboard.press("Control+End");
  await page.waitForTimeout(3000);
  const quiet = await keystrokesToPaint(page, KEYSTROKES);

  ollama.script = { pieces: pieces(PIECES), delayMs: 1 };
  await page.evaluate(() => {
    window.__gaps = [];
    window.__framing = true;
    let last = performance.now();
    const frame = (t) => {
      window.__gaps.push(t - last);
      last = t;
      if (window.__framing) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const started = performance.now();
  await page.keyboard.press("Control+Shift+p");
  await page.waitForSelector("#palette:not(.hidden)");
  await page.keyboard.type("AI: continue writing");
  let streaming;
  const main = await mainThreadTime(page, async () => {
    await page.keyboard.press("Enter");
    await waitForStatus(page, "AI continue…");
    streaming = await keystrokesToPaint(page, KEYSTROKES);
    await waitForStatus(page, "AI continue done", { timeout: 300_000 });
  });
  const wall = performance.now() - started;
  const gaps = await page.evaluate(() => {
    window.__framing = false;
    return window.__gaps.slice(1);
  });
  const over = gaps.filter((g) => g > 25).length;
  return { quiet, streaming, gaps: summary(gaps), over, frames: gaps.length, wall, main };
}

const us = (v) => `${((v * 1000) / PIECES).toFixed(0)} µs`;
const perPiece = (t) => `${us(t.task)} (script ${us(t.script)}, layout ${us(t.layout)}, style ${us(t.style)}; busy ${((t.task / t.wall) * 100).toFixed(0)}% of ${ms(t.wall)})`;

async function panelFigures(page, ollama) {
  const first = await firstPieceToPanel(page, ollama);
  console.log(`first piece to the panel, server's write to the bubble's next paint (${FIRST_PIECE_ROUNDS} replies): ${line(first)}  (goal: < 50 ms)`);
  const unlock = await unlockFiveKeys(page);
  console.log(`unlocking five stored keys, OK to the key shown ready (${UNLOCKS} times): ${line(unlock)}  (goal: < 1 s)`);
  const { bare, panel } = await panelTimePerPiece(page, ollama);
  console.log(`main-thread time per piece of a ${PIECES}-piece reply, one piece per ms:`);
  console.log(`  into the chat panel: ${perPiece(panel)}`);
  console.log(`  the same stream on a channel that drops its pieces: ${perPiece(bare)}`);
}

const folder = await mkdtemp(join(tmpdir(), "quorin-ai-bench-"));
const ollama = await startFakeProvider("ollama", { models: ["llama3.1:8b"] });
await prepareAiFolder(folder, ollama.url, { "long.md": longNote(10_000) });
const { bridge, browser, page } = await openFolderInPage(folder);
try {
  await page.keyboard.press("Control+Shift+A");
  await page.waitForSelector("#pane-ai .ai-wrap");

  if (process.env.AI_BENCH_ONLY !== "stream") await panelFigures(page, ollama);
  const stream = await streamWhileTyping(page, ollama, folder);
  console.log(`continue streaming ${PIECES} pieces (one per ms) into the 10,000-line note while ${KEYSTROKES} keys are typed, frames paced to 60 Hz:`);
  console.log(`  gaps between frames while streaming (${stream.frames} frames in ${ms(stream.wall)}): ${line(stream.gaps)}; over 25 ms: ${stream.over}  (goal: none)`);
  console.log(`  keystroke to next paint while streaming: ${line(stream.streaming)}`);
  console.log(`  the same typing without a stream: ${line(stream.quiet)}`);
  console.log(`  main-thread time per piece, the keys' included: ${perPiece(stream.main)}`);
  console.log(`  p95 while streaming against quiet: ${(stream.streaming.p95 / stream.quiet.p95).toFixed(2)}×  (goal: ≤ 1.20×)`);
  console.log(`load average: ${loadAverage()}`);
} finally {
  await browser.close();
  await bridge.stop();
  await ollama.close();
  await rm(folder, { recursive: true, force: true });
}
