// Graph View in headless Chromium on the real native commands (through quorin-bridge), on a
// generated folder of 3,000 notes with [[links]] and #tags: frames per second of the running
// simulation (every frame is one full O(n²) step and one drawing), over five seconds after a
// one-second warm-up, and the time of the force step alone.
// Usage: node bench/graph-view-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { spawnSync } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { app, preparePageBench } from "./page-setup.mjs";

const { control, openBrowser, startBridge } = await preparePageBench(["build", "build-protect"]);

const NOTES = Number(process.env.QUORIN_BENCH_NOTES ?? 3000);
const TAGS = 60;

/** A fixed pseudo-random sequence, so that every run lays out the same folder. */
function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

async function makeFolder(dir) {
  const next = random(7);
  await mkdir(dir, { recursive: true });
  for (let i = 0; i < NOTES; i++) {
    const links = [0, 1].map(() => `[[note-${Math.floor(next() * NOTES)}]]`).join(" ");
    await writeFile(join(dir, `note-${i}.md`), `# Note ${i}\n\nSee ${links} #t${Math.floor(next() * TAGS)}\n`);
  }
}

/**
 * The mean time of one force step in the same browser: the simulation's module is bundled on its
 * own and stepped in a blank page with the graph's node and link counts.
 */
async function stepTime(page, head) {
  const [notes, tags, links] = head.match(/\d+/g).map(Number);
  const built = spawnSync(
    join(app, "node_modules/.bin/esbuild"),
    [join(app, "src/plugins/core/graph-sim.ts"), "--bundle", "--format=iife", "--global-name=GraphSimModule", "--log-level=error"],
    { encoding: "utf8" },
  );
  if (built.status !== 0) throw new Error(built.stderr);
  const blank = await page.context().newPage();
  await blank.addScriptTag({ content: built.stdout });
  const ms = await blank.evaluate(
    ([count, linkCount]) => {
      const nodes = Array.from({ length: count }, (_, i) => ({ id: String(i), label: `n${i}`, kind: "note", rel: "", degree: 5 }));
      const links = Array.from({ length: linkCount }, (_, i) => ({ source: String(i % count), target: String((i * 7919) % count) }));
      const sim = new GraphSimModule.GraphSim(nodes, links, 500, 340);
      for (let k = 0; k < 5; k++) sim.step(500, 340);
      const started = performance.now();
      for (let k = 0; k < 30; k++) sim.step(500, 340);
      return (performance.now() - started) / 30;
    },
    [notes + tags, links],
  );
  await blank.close();
  return ms;
}

const folder = await mkdtemp(join(tmpdir(), "quorin-graph-bench-"));
const bridge = await startBridge();
const browser = await openBrowser();
try {
  await makeFolder(folder);
  const page = browser.page;
  await page.goto(bridge.url);
  await page.waitForSelector("body[data-ready=true]");
  await control(bridge, "/__test/dialog", { open: [folder] });
  await page.click("#openFolderBtn");
  await page.waitForFunction(() => /^vault: \d+ files$/.test(document.getElementById("status")?.textContent ?? ""), null, { timeout: 120_000 });
  await page.click("#graphBtn");
  await page.waitForSelector(".gv-overlay canvas", { timeout: 120_000 });
  const head = await page.locator(".gv-overlay > div").first().textContent();
  const result = await page.evaluate(
    () =>
      new Promise((done) => {
        const stamps = [];
        const count = (t) => {
          stamps.push(t);
          if (t - stamps[0] < 6000) requestAnimationFrame(count);
          else done(stamps);
        };
        requestAnimationFrame(count);
      }),
  );
  const measured = result.filter((t) => t - result[0] >= 1000);
  const seconds = (measured.at(-1) - measured[0]) / 1000;
  const fps = (measured.length - 1) / seconds;
  console.log(`graph view: ${head.replace("Knowledge graph", "").replace("Close", "").trim()}`);
  console.log(`graph view: ${fps.toFixed(1)} frames per second over ${seconds.toFixed(1)} s (goal 30 or more); ${(1000 / fps).toFixed(1)} ms per frame`);
  console.log(`graph view: ${(await stepTime(page, head)).toFixed(1)} ms per force step alone, same node and link counts`);
} finally {
  await browser.close();
  await bridge.stop();
  await rm(folder, { recursive: true, force: true });
}
