// The graph view drawn in horizontal bands, each on a canvas of its own as the helper threads draw
// them, shows what the view drawn whole shows: links, nodes, the hover ring and labels that cross
// a seam are in both bands, and nothing is culled that reaches a band. Where a band's edge cuts a
// shape the engine antialiases it a little differently (a line by a few levels of opacity, a
// circle's rim pixels by up to a quarter), so the bands are held to the opacity of every pixel
// within less than a missing line's (0.55). This holds at a pixel ratio of 1, where lines are one
// device pixel wide; wider lines are filled as outlines, whose antialiasing differs more.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { openBrowser } from "./harness.mjs";

const app = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

function bundle() {
  const built = spawnSync(
    join(app, "node_modules/.bin/esbuild"),
    ["--bundle", "--format=iife", "--global-name=GraphModules", "--log-level=error"],
    {
      cwd: join(app, "src/plugins/core"),
      encoding: "utf8",
      input: 'export { GraphSim } from "./graph-sim"; export { GraphPainter } from "./graph-paint"; export { balanceBands, bandView, evenBands } from "./graph-workers";',
    },
  );
  if (built.status !== 0) throw new Error(built.stderr);
  return built.stdout;
}

/** Per band, the largest difference in opacity (0–255) from the same rows of the whole drawing. */
function compareBands({ ratio, costs }) {
  const { GraphSim, GraphPainter, balanceBands, bandView, evenBands } = window.GraphModules;
  const width = 400;
  const height = 300;
  const geometry = { width, height, ratio, pixelWidth: width * ratio, pixelHeight: height * ratio };
  let seed = 11;
  const random = () => (seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32;
  const nodes = Array.from({ length: 220 }, (_, i) => ({ id: `n${i}`, label: `note ${i}`, kind: i % 9 ? "note" : "tag", rel: "", degree: 0 }));
  const links = Array.from({ length: 330 }, () => ({ source: `n${Math.floor(random() * 220)}`, target: `n${Math.floor(random() * 220)}` }));
  for (const link of links) for (const end of [link.source, link.target]) nodes[Number(end.slice(1))].degree++;
  const sim = new GraphSim(nodes, links, width / 2, height / 2);
  for (let k = 0; k < 40; k++) sim.step(width / 2, height / 2);
  const colours = { note: "#b45309", tag: "#888", label: "#111", link: "#ccc" };
  const hovered = nodes.findIndex((_, i) => sim.y[i] > 140 && sim.y[i] < 160);

  const whole = new OffscreenCanvas(geometry.pixelWidth, geometry.pixelHeight);
  const wholeCtx = whole.getContext("2d");
  wholeCtx.setTransform(ratio, 0, 0, ratio, 0, 0);
  new GraphPainter(wholeCtx, sim, colours).paint(hovered, width, height);
  const expected = wholeCtx.getImageData(0, 0, geometry.pixelWidth, geometry.pixelHeight).data;

  const bounds = evenBands(geometry.pixelHeight, costs.length);
  balanceBands(bounds, Float64Array.from(costs), 8, geometry.pixelHeight);
  return costs.map((_, band) => {
    const view = bandView(bounds, band, geometry);
    const canvas = new OffscreenCanvas(geometry.pixelWidth, view.pixelRows);
    const ctx = canvas.getContext("2d");
    new GraphPainter(ctx, sim, colours).paintBand(hovered, ratio, view.pixelTop, width, view.bottom, view.top);
    const drawn = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
    const offset = view.pixelTop * geometry.pixelWidth * 4;
    let largest = 0;
    for (let p = 3; p < drawn.length; p += 4) largest = Math.max(largest, Math.abs(drawn[p] - expected[offset + p]));
    return largest;
  });
}

describe("graph view drawn in bands", { timeout: 60_000 }, () => {
  let browser;

  before(async () => {
    browser = await openBrowser();
    await browser.page.addScriptTag({ content: bundle() });
  });

  after(async () => {
    await browser?.close();
  });

  for (const costs of [
    [1, 5, 9, 3, 1],
    [2, 2, 7, 1],
  ]) {
    it(`matches the whole drawing over ${costs.length} uneven bands`, async () => {
      const differences = await browser.page.evaluate(compareBands, { ratio: 1, costs });
      assert.ok(differences.every((d) => d < 100), `largest opacity differences per band: ${differences}`);
      assert.deepEqual(browser.errors, []);
    });
  }
});
