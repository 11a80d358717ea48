import { describe, expect, it } from "vitest";
import {
  addStroke,
  angaPartitions,
  bolSyllables,
  capitalizeFirstSollu,
  clickStroke,
  formatKonnakkolLines,
  korvaiSeries,
  moraPhrase,
  moraSolutions,
  mridangamStrokes,
  parseTablaBols,
  partitionPhrase,
  percussionPitch,
  renderStroke,
  seriesPhrase,
  softClip,
  solluPhrase,
  strokeForSollu,
  strokeSeconds,
  tablaStrokes,
} from "../../src/plugins/carnatic/sound/rhythm";

const peak = (buffer: Float32Array) => buffer.reduce((m, x) => Math.max(m, Math.abs(x)), 0);

describe("percussion pitch and strokes", () => {
  it.each([
    [261.63, 130.815],
    [440, 110],
    [60, 120],
    [undefined, 130.815],
    [0, 130.815],
    [-5, 130.815],
    [Number.POSITIVE_INFINITY, 130.815],
    [Number.NaN, 130.815],
  ])("percussionPitch(%s) is %s", (sa, hz) => {
    expect(percussionPitch(sa)).toBeCloseTo(hz, 6);
  });

  it("rings for the longest decay plus 0.05 s", () => {
    expect(strokeSeconds(mridangamStrokes.dheem)).toBeCloseTo(0.6, 9);
    expect(strokeSeconds(mridangamStrokes.ki)).toBeCloseTo(0.135, 9);
    expect(renderStroke(44100, mridangamStrokes.ki, 130)).toHaveLength(Math.ceil(0.135 * 44100));
  });

  it("renders the same samples for the same seed, other noise for another", () => {
    const a = renderStroke(44100, tablaStrokes.dha, 130, 0.8, 17);
    expect(renderStroke(44100, tablaStrokes.dha, 130, 0.8, 17)).toEqual(a);
    expect(renderStroke(44100, tablaStrokes.dha, 130, 0.8, 18)).not.toEqual(a);
    expect(peak(a)).toBeCloseTo(0.8, 5);
  });

  it("mixes into what the buffer holds, from the offset, and only within it", () => {
    const stroke = mridangamStrokes.ta;
    const alone = new Float32Array(1000);
    addStroke(alone, 8000, 100, stroke, 130, 1, 3);
    expect(alone.subarray(0, 100).every((x) => x === 0)).toBe(true);
    const onTop = new Float32Array(1000).fill(0.25);
    addStroke(onTop, 8000, 100, stroke, 130, 1, 3);
    expect(onTop[500]! - 0.25).toBeCloseTo(alone[500]!, 6);
    // Past the end of the buffer nothing is written (and nothing throws).
    addStroke(alone, 8000, 5000, stroke, 130);
  });

  it("leaves out a mode at or above 0.45 of the sample rate", () => {
    const buffer = new Float32Array(200);
    addStroke(buffer, 1000, 0, [{ modes: [[1, 1, 0.1]] }], 450);
    expect(buffer.every((x) => x === 0)).toBe(true);
    addStroke(buffer, 1000, 0, [{ modes: [[1, 1, 0.1]] }], 449);
    expect(peak(buffer)).toBeGreaterThan(0);
  });

  it("soft-clips the loudest sample exactly onto the ceiling and leaves silence untouched", () => {
    const buffer = Float32Array.from([0.1, -3, 0.5, 2]);
    softClip(buffer, 2.5, 0.7);
    expect(buffer[1]).toBeCloseTo(-0.7, 6);
    expect(buffer[3]!).toBeLessThan(0.7);
    const quiet = Float32Array.from([0, 1e-7, -1e-7]);
    softClip(quiet);
    expect(Array.from(quiet)).toEqual(Array.from(Float32Array.from([0, 1e-7, -1e-7])));
  });
});

describe("which stroke plays", () => {
  it.each([
    ["Thom", false, "thom", 1],
    ["Dhim", false, "dheem", 1],
    ["dhin", false, "dhin", 1],
    ["Jho", false, "dhin", 1],
    ["Ta", true, "nam", 1.3],
    ["ka", false, "ki", 1],
    ["na", false, "nam", 1],
    ["xyz", false, "ta", 1],
    ["xyz", true, "nam", 1.3],
    ["Dhi2", true, "dhin", 1.3],
  ] as const)("sollu %s (accented %s) plays %s at %s", (sollu, accented, name, gain) => {
    expect(strokeForSollu(sollu, accented)).toEqual({ stroke: mridangamStrokes[name], gain });
  });

  it("clicks dheem on sam, nam on an anga, ta otherwise", () => {
    expect(clickStroke(2)).toEqual({ stroke: mridangamStrokes.dheem, gain: 1 });
    expect(clickStroke(1)).toEqual({ stroke: mridangamStrokes.nam, gain: 0.8 });
    expect(clickStroke(0)).toEqual({ stroke: mridangamStrokes.ta, gain: 0.55 });
  });

  it.each([
    ["TiRaKiTa", false, ["te", "te", "ke", "te"]],
    ["Dha", true, ["ta"]],
    ["Dhin", true, ["tin"]],
    ["Ge", true, ["ke"]],
    ["-", false, []],
    ["–", false, []],
    ["-Ta", false, [null, "te"]],
    ["DhaGe", false, ["dha", "ge"]],
    ["Kat", false, ["ke"]],
    ["Xo", false, ["te"]],
  ] as const)("bol %s (khali %s) plays %j", (bol, khali, names) => {
    const byStroke = new Map<unknown, string>(Object.entries(tablaStrokes).map(([k, v]) => [v, k]));
    expect(parseTablaBols(bol, khali).map((s) => (s === null ? null : byStroke.get(s)))).toEqual(names);
  });

  it("splits a bol into syllables, longest first, the unknown rest whole", () => {
    expect(bolSyllables("DhinNa")).toEqual(["dhin", "na"]);
    expect(bolSyllables("Taxq")).toEqual(["ta", "xq"]);
  });
});

describe("konnakkol arithmetic", () => {
  it("builds phrases of any length from the table rows", () => {
    expect(solluPhrase(0)).toEqual([]);
    expect(solluPhrase(3)).toEqual(["tha", "ki", "ta"]);
    const eleven = solluPhrase(11);
    expect(eleven).toEqual(["tha", "ka", "dhi", "mi", "tha", "ka", "tha", "dhi", "gi", "na", "thom"]);
    expect(solluPhrase(15)).toEqual([...solluPhrase(5), ...solluPhrase(5), ...solluPhrase(5)]);
    expect(solluPhrase(14)).toHaveLength(14);
    expect(capitalizeFirstSollu([])).toEqual([]);
  });

  it("finds moras, korvai series and anga partitions", () => {
    expect(moraSolutions(19)).toEqual([{ phrase: 5, gap: 2 }]);
    expect(moraSolutions(8)).toEqual([]);
    expect(moraSolutions(15)).toEqual([{ phrase: 5, gap: 0 }, { phrase: 3, gap: 3 }]);
    const series = korvaiSeries(32);
    expect(series[0]).toEqual({ start: 9, step: 1, gap: 1 });
    for (const { start, step, gap } of series) expect(3 * start + 3 * step + 2 * gap).toBe(32);
    expect(series.map((s) => s.gap)).toEqual([...series.map((s) => s.gap)].sort((a, b) => a - b));
    expect(angaPartitions(8, [3, 4, 5])).toEqual([[3, 5], [4, 4], [5, 3]]);
    expect(angaPartitions(12, [1], 3)).toHaveLength(1);
    expect(angaPartitions(6, [1, 2], 3)).toHaveLength(3);
  });

  it("lays phrases out with their gaps and leads", () => {
    expect(moraPhrase(3, 1, 2)).toEqual(["-", "-", "Tha", "ki", "ta", "-", "Tha", "ki", "ta", "-", "Tha", "ki", "ta"]);
    expect(seriesPhrase(1, 1, 0)).toEqual(["Tha", "Tha", "ka", "Tha", "ki", "ta"]);
    expect(partitionPhrase([2, 1], 1)).toEqual(["-", "Tha", "ka", "Tha"]);
  });

  it("formats Ko: lines cut at the anga boundaries, the last padded with rests", () => {
    const sollus = Array.from({ length: 10 }, (_, i) => `s${i + 1}`);
    expect(formatKonnakkolLines(sollus, [4, 2, 2], 1)).toBe("Ko: s1 s2 s3 s4 | s5 s6 | s7 s8 ||\nKo: s9 s10 - - | - - | - - ||");
    expect(formatKonnakkolLines(["a", "b", "c"], [1, 1], 2)).toBe("Ko: a b | c - ||");
    expect(formatKonnakkolLines(sollus, [], 4)).toBe("");
    expect(formatKonnakkolLines(sollus, [4, 2, 2], 0)).toBe("");
  });
});
