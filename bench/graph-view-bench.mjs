// Graph View in headless Chromium on the real native commands (through quorin-bridge), on a
// generated folder of 3,000 notes with [[links]] and #tags: frames per second of the running
// simulation (every frame is one full O(n²) step and one drawing), over five seconds after a
// one-second warm-up, and where the time of a frame goes (force step, links, nodes, labels). The
// load average of the machine is printed beside the rate: other work on it slows the view's threads.
// Usage: node bench/graph-view-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { spawnSync } from "node:child_process";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { app, preparePageBench } from "./page-setup.mjs";

const { control, openBrowser, startBridge } = await preparePageBench(["build", "build-protect"]);

const loadAverage = () => loadavg().map((l) => l.toFixed(2)).join(" ");
const NOTES = Number(process.env.QUORIN_BENCH_NOTES ?? 3000);
const TAGS = 60;

/** A fixed pseudo-random sequence, so that every run lays out the same folder. */
function random(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

/** The folder's notes, and the graph the native command makes of them (up to the order of the walk). */
function folderPlan() {
  const next = random(7);
  const files = [];
  const nodes = [];
  const links = [];
  const tags = new Set();
  const degree = new Map();
  const link = (source, target) => {
    links.push({ source, target });
    for (const id of [source, target]) degree.set(id, (degree.get(id) ?? 0) + 1);
  };
  for (let i = 0; i < NOTES; i++) {
    const targets = [0, 1].map(() => Math.floor(next() * NOTES));
    const tag = `#t${Math.floor(next() * TAGS)}`;
    const id = `note-${i}`;
    files.push([`${id}.md`, `# Note ${i}\n\nSee ${targets.map((t) => `[[note-${t}]]`).join(" ")} ${tag}\n`]);
    nodes.push({ id, label: id, kind: "note", rel: `${id}.md`, degree: 0 });
    for (const t of new Set(targets)) if (t !== i) link(id, `note-${t}`);
    if (!tags.has(tag)) {
      tags.add(tag);
      nodes.push({ id: tag, label: tag, kind: "tag", rel: "", degree: 0 });
    }
    link(id, tag);
  }
  for (const node of nodes) node.degree = degree.get(node.id) ?? 0;
  return { files, graph: { nodes, links } };
}

async function makeFolder(dir, files) {
  await mkdir(dir, { recursive: true });
  for (const [name, text] of files) await writeFile(join(dir, name), text);
}

/**
 * Where a frame's time goes, in the same browser: the simulation and painter modules are bundled on
 * their own and run in a blank page on the folder's graph, on a canvas of the view's size, after
 * `steps` steps (the middle of the frames counted above). Each layer is timed up to the end of its
 * rasterisation, which a one-pixel read-back forces. These are the costs of the whole work on one
 * thread; where the view has helper threads, they share it out among themselves.
 */
async function frameSplit(page, graph, canvasSize, steps) {
  const built = spawnSync(
    join(app, "node_modules/.bin/esbuild"),
    ["--bundle", "--format=iife", "--global-name=GraphModules", "--log-level=error"],
    { cwd: join(app, "src/plugins/core"), encoding: "utf8", input: 'export { GraphSim } from "./graph-sim"; export { GraphPainter } from "./graph-paint";' },
  );
  if (built.status !== 0) throw new Error(built.stderr);
  const blank = await page.context().newPage();
  await blank.addScriptTag({ content: built.stdout });
  const split = await blank.evaluate(
    ({ graph, canvasSize: { width, height }, steps }) => {
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      document.body.append(canvas);
      const ctx = canvas.getContext("2d");
      const sim = new GraphModules.GraphSim(graph.nodes, graph.links, width / 2, height / 2);
      const painter = new GraphModules.GraphPainter(ctx, sim, { note: "#b45309", tag: "#888", label: "#111", link: "#ccc" });
      for (let k = 0; k < steps; k++) sim.step(width / 2, height / 2);
      const median = (work) => {
        const times = [];
        for (let k = 0; k < 9; k++) {
          ctx.clearRect(0, 0, width, height);
          ctx.getImageData(0, 0, 1, 1);
          const started = performance.now();
          work();
          ctx.getImageData(0, 0, 1, 1);
          times.push(performance.now() - started);
        }
        return times.sort((a, b) => a - b)[4];
      };
      return {
        force: median(() => sim.step(width / 2, height / 2)),
        links: median(() => painter.paintLinks(width, height)),
        nodes: median(() => painter.paintNodes(-1, width, height)),
        labels: median(() => painter.paintLabels(-1, width, height)),
      };
    },
    { graph, canvasSize, steps },
  );
  await blank.close();
  return split;
}

const folder = await mkdtemp(join(tmpdir(), "quorin-graph-bench-"));
const bridge = await startBridge();
const browser = await openBrowser();
try {
  const plan = folderPlan();
  await makeFolder(folder, plan.files);
  const page = browser.page;
  await page.goto(bridge.url);
  await page.waitForSelector("body[data-ready=true]");
  await control(bridge, "/__test/dialog", { open: [folder] });
  await page.click("#openFolderBtn");
  await page.waitForFunction(() => /^vault: \d+ files$/.test(document.getElementById("status")?.textContent ?? ""), null, { timeout: 120_000 });
  await page.click("#graphBtn");
  await page.waitForSelector(".gv-overlay canvas", { timeout: 120_000 });
  const head = await page.locator(".gv-overlay > div").first().textContent();
  // Frames are counted where they are completed: the view raises its overlay's data-frames by one
  // each time it shows a frame, one step further, with every part drawn from that step. Animation
  // frame callbacks of the page, which the bench counted before, are still counted beside them:
  // they equal the frames where the page draws each frame itself, but not where helper threads
  // draw and the page only shows the result.
  const { shown, ticks } = await page.evaluate(
    () =>
      new Promise((done) => {
        const overlay = document.querySelector(".gv-overlay");
        const shown = [];
        const ticks = [];
        const observer = new MutationObserver(() => shown.push([performance.now(), Number(overlay.dataset.frames)]));
        observer.observe(overlay, { attributes: true, attributeFilter: ["data-frames"] });
        const count = (t) => {
          ticks.push(t);
          if (t - ticks[0] < 6000) requestAnimationFrame(count);
          else {
            observer.disconnect();
            done({ shown, ticks });
          }
        };
        requestAnimationFrame(count);
      }),
  );
  /** Frames per second from [time, frame number] pairs, leaving out the first second. */
  const rate = (stamps) => {
    const measured = stamps.filter(([t]) => t - stamps[0][0] >= 1000);
    const seconds = (measured.at(-1)[0] - measured[0][0]) / 1000;
    return { seconds, fps: (measured.at(-1)[1] - measured[0][1]) / seconds };
  };
  const { fps, seconds } = rate(shown);
  const callbacks = rate(ticks.map((t, k) => [t, k]));
  console.log(`graph view: ${head.replace("Knowledge graph", "").replace("Close", "").trim()}`);
  console.log(
    `graph view: ${fps.toFixed(1)} frames per second over ${seconds.toFixed(1)} s (goal 30 or more); ${(1000 / fps).toFixed(1)} ms per frame; ` +
      `${callbacks.fps.toFixed(1)} animation frame callbacks per second; load ${loadAverage()}`,
  );
  const canvasSize = await page.evaluate(() => {
    const canvas = document.querySelector(".gv-overlay canvas");
    const ratio = Math.min(2, window.devicePixelRatio || 1);
    return { width: Math.round(canvas.clientWidth * ratio), height: Math.round(canvas.clientHeight * ratio) };
  });
  const split = await frameSplit(page, plan.graph, canvasSize, Math.round(fps * 3.5));
  const parts = Object.entries(split).map(([name, ms]) => `${name} ${ms.toFixed(1)}`);
  console.log(`graph view: per frame, ms: ${parts.join(" · ")} (${canvasSize.width} × ${canvasSize.height} canvas)`);
} finally {
  await browser.close();
  await bridge.stop();
  await rm(folder, { recursive: true, force: true });
}
