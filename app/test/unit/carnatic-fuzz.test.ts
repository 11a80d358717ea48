// @vitest-environment jsdom
// Random notation through parse, validation, sequencing and rendering: nothing may throw, and the
// grid, the timing and the tempo keep their promises whatever the text.
import { describe, expect, it } from "vitest";
import { findBadSwaras, parseScore, sequenceScore, validateScore, type NoteCell, type Score } from "../../src/plugins/carnatic/notation";
import { renderNotationBlock } from "../../src/plugins/carnatic/views/grid";
import { generator } from "./seeded-random";
import { randomText } from "./random-notation";

const LONG_LINE = "S R G ( M P ) , ; X ".repeat(5_000);

function checkInvariants(score: Score): void {
  const notes = score.items.flatMap((i) => (i.kind === "row" ? i.cols.filter((c): c is NoteCell => c.kind === "note") : []));
  const block = renderNotationBlock(score);
  expect(block.querySelectorAll(".cn-sw")).toHaveLength(notes.filter((c) => !c.dur).length);
  const seq = sequenceScore(score);
  const expected = notes.reduce((sum, c) => sum + (c.text === ";" ? 2 : 1) / 2 ** (c.speed ?? 0), 0);
  const beats = seq.events.reduce((sum, e) => sum + e.beats, 0);
  expect(Math.abs(beats - expected)).toBeLessThan(1e-9);
  for (const e of seq.events) expect(e.semi === null || Number.isFinite(e.semi)).toBe(true);
  expect(seq.bpm >= 20 && seq.bpm <= 400).toBe(true);
  validateScore(score);
}

describe("random notation", () => {
  it("never throws and keeps the grid, timing and tempo promises", { timeout: 60_000 }, () => {
    const rnd = generator(21);
    for (let n = 0; n < 300; n++) {
      const text = randomText(rnd);
      for (const system of ["carnatic", "hindustani"] as const) {
        try {
          checkInvariants(parseScore(text, system));
          findBadSwaras("```carnatic\n" + text + "\n```");
        } catch (error) {
          throw new Error(`case ${n} (${system}) ${JSON.stringify(text)}: ${String(error)}`);
        }
      }
    }
  });

  it("copes with a 100 kB row", () => {
    for (const text of [LONG_LINE, `Ko: ${LONG_LINE}`, `Sa: ${LONG_LINE}\nS`, `tempo: ${"9".repeat(100_000)}\nS`]) {
      checkInvariants(parseScore(text));
      expect(findBadSwaras("```carnatic\n" + text + "\n```").length).toBeGreaterThanOrEqual(0);
    }
    // Drawing thousands of cells in jsdom takes seconds on a busy machine.
  }, 60_000);
});
