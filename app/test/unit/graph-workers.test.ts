import { describe, expect, it } from "vitest";
import { GraphSim, pairBlocks, repelMoved, repelRows, type GraphLink, type GraphNode } from "../../src/plugins/core/graph-sim";
import { balanceBands, bandLayout, evenBands } from "../../src/plugins/core/graph-workers";

const nodes = Array.from({ length: 61 }, (_, i): GraphNode => ({ id: `n${i}`, label: "", kind: "note", rel: "", degree: 0 }));
const links: GraphLink[] = Array.from({ length: 90 }, (_, l) => ({ source: `n${l % 61}`, target: `n${(l * 7) % 61}` }));

/** A graph some steps into its layout, with two nodes on one spot. */
function laidOut(): GraphSim {
  const sim = new GraphSim(nodes, links, 300, 200);
  for (let k = 0; k < 5; k++) sim.step(300, 200);
  sim.moveTo(40, sim.x[3]!, sim.y[3]!);
  return sim;
}

function repulsionAt(x: Float64Array, y: Float64Array): { fx: Float64Array; fy: Float64Array } {
  const fx = new Float64Array(x.length);
  const fy = new Float64Array(x.length);
  repelRows(x, y, 0, x.length, fx, fy);
  return { fx, fy };
}

function expectClose(actual: Float64Array, expected: Float64Array): void {
  for (let i = 0; i < expected.length; i++) expect(actual[i]).toBeCloseTo(expected[i]!, 9);
}

describe("sharing out the node pairs", () => {
  it.each([
    [0, 3],
    [1, 4],
    [2, 3],
    [7, 3],
    [61, 4],
    [3060, 6],
  ])("splits the rows of %i nodes into %i runs that hold about as many pairs each", (n, count) => {
    const bounds = pairBlocks(n, count);
    expect([bounds[0], bounds[count]]).toEqual([0, n]);
    const pairsBefore = (row: number) => row * (n - 1) - (row * (row - 1)) / 2;
    for (let k = 0; k < count; k++) {
      expect(bounds[k]!).toBeLessThanOrEqual(bounds[k + 1]!);
      const pairs = pairsBefore(bounds[k + 1]!) - pairsBefore(bounds[k]!);
      expect(Math.abs(pairs - (n * (n - 1)) / 2 / count)).toBeLessThanOrEqual(n);
    }
  });

  it("takes the same step from repulsion worked out run by run as from the whole step", () => {
    const whole = laidOut();
    const shared = laidOut();
    whole.held = shared.held = 12;
    const bounds = pairBlocks(shared.n, 4);
    for (let k = 0; k < 4; k++) {
      const { fx, fy } = { fx: new Float64Array(shared.n), fy: new Float64Array(shared.n) };
      repelRows(shared.x, shared.y, bounds[k]!, bounds[k + 1]!, fx, fy);
      for (let i = 0; i < shared.n; i++) {
        shared.vx[i] = shared.vx[i]! + fx[i]!;
        shared.vy[i] = shared.vy[i]! + fy[i]!;
      }
    }
    shared.pullAndMove(300, 200);
    whole.step(300, 200);
    for (const field of ["x", "y", "vx", "vy"] as const) expectClose(shared[field], whole[field]);
  });

  it.each([
    ["no node", []],
    ["one node", [[7, 500, 80]]],
    ["two nodes", [[7, 500, 80], [30, 10, 10]]],
    ["a node onto another's spot", [[20, -1, -1]]],
  ] as [string, [number, number, number][]][])("puts right repulsion worked out before %s moved", (_, moves) => {
    const sim = laidOut();
    const sentX = sim.x.slice();
    const sentY = sim.y.slice();
    const { fx, fy } = repulsionAt(sentX, sentY);
    for (const [i, px, py] of moves) sim.moveTo(i, px < 0 ? sim.x[5]! : px, py < 0 ? sim.y[5]! : py);
    repelMoved(sentX, sentY, sim.x, sim.y, fx, fy);
    const fresh = repulsionAt(sim.x, sim.y);
    expectClose(fx, fresh.fx);
    expectClose(fy, fresh.fy);
  });
});

describe("bands of the view", () => {
  it("uses a band a thread or more, none of them a bitmap the engine is slow to hand over", () => {
    for (const [width, height] of [[1000, 677], [2560, 1600], [300, 20]] as const) {
      const { count, maxRows } = bandLayout(6, width, height);
      expect(count * maxRows).toBeGreaterThanOrEqual(height);
      expect(width * 4 * maxRows).toBeLessThan(960 * 1024);
      const bounds = evenBands(height, count);
      for (let k = 0; k < count; k++) expect(bounds[k + 1]! - bounds[k]!).toBeLessThanOrEqual(maxRows);
    }
    expect([bandLayout(6, 1000, 677).count, bandLayout(6, 2560, 1600).count]).toEqual([6, 18]);
  });

  it.each([
    ["the costly band shrinks, the cheap ones grow", [10, 10, 80, 10], 4, 100, [0, 39, 55, 72, 100]],
    ["no band grows past the largest size", [0, 0, 100, 0], 4, 30, [0, 30, 56, 72, 100]],
    ["no band shrinks below the smallest", [0, 1000, 0, 0], 20, 100, [0, 28, 48, 68, 100]],
    ["nothing timed, nothing moves", [0, 0, 0, 0], 4, 100, [0, 25, 50, 75, 100]],
  ])("moves the bounds halfway to even times: %s", (_, costs, minRows, maxRows, expected) => {
    const bounds = evenBands(100, 4);
    balanceBands(bounds, Float64Array.from(costs), minRows, maxRows);
    expect(Array.from(bounds)).toEqual(expected);
  });
});
