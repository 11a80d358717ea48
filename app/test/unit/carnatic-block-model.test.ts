// @vitest-environment jsdom
// One reading of a notation block for every tool: the marks against the parser's advisories, the
// place of each cell, the timeline that sound and highlight share, and what a keystroke costs.
import { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it, vi } from "vitest";
import { kritiList } from "../../src/plugins/carnatic/data/kritis";
import {
  blockFindings,
  blockModel,
  findNotationBlocks,
  modelStats,
  sequenceScore,
  stripComment,
  type BadSwara,
  type BlockModel,
} from "../../src/plugins/carnatic/notation";
import { cellSchedule, sequenceNotes } from "../../src/plugins/carnatic/sound/playback";
import { bandishScaffoldTemplate, exampleScoreTemplate, kritiNoteBody, kritiScaffoldTemplate, saraliTemplate } from "../../src/plugins/carnatic/templates";
import { badSwaraMarks, inlineGridStats, inlineGridWidgets, NotationGridWidget } from "../../src/plugins/carnatic/views/editor-fields";
import { blockDrawStats } from "../../src/plugins/carnatic/views/grid";
import { randomText } from "./random-notation";
import { generator } from "./seeded-random";

/** The parser's per-cell advisories where the cells were written, in text order. */
const parserFindings = (model: BlockModel): BadSwara[] =>
  [...model.check.bad]
    .map(([cell, msg]) => ({ ...model.places.get(cell)!, msg }))
    .sort((a, b) => a.from - b.from || a.to - b.to);

const marksOf = (text: string): BadSwara[] => blockFindings(text.split("\n"));

const written = [saraliTemplate, kritiScaffoldTemplate, bandishScaffoldTemplate, exampleScoreTemplate, ...kritiList.map(kritiNoteBody)];

describe("the marks and the parser's advisories", () => {
  it("agree on every block the tools write", () => {
    const blocks = written.flatMap((note) => findNotationBlocks(note.split("\n"))).filter((b) => b.system === "carnatic");
    expect(blocks.length).toBeGreaterThan(30);
    for (const { source } of blocks) expect(marksOf(source), source).toEqual(parserFindings(blockModel(source, "carnatic")));
  });

  // Where the two differ, the marks keep their own rule; each case shows one of the four.
  it.each([
    ["a token ending in a colon is no swara to the marks", "S x: R", [], [[2, 4, 'Unknown swara "X:"']]],
    ["the marks split tokens at parentheses", "S (xy) R", [[3, 5, 'Unknown swara "XY"']], [[2, 6, 'Unknown swara "(XY)"']]],
    ["a raga line counts for the marks from where it stands", "S R1\nraga: Mohanam\nR1", [[19, 21, "R1 not in Mohanam (uses R2)"]], [[2, 4, "R1 not in Mohanam (uses R2)"], [19, 21, "R1 not in Mohanam (uses R2)"]]],
    ["a carriage return inside a header line leaves it a header line to the marks", "tempo: 80\rQ", [], [[7, 9, 'Unknown swara "80"'], [10, 11, 'Unknown swara "Q"']]],
  ])("%s", (_, text, marks, parser) => {
    const triples = (found: BadSwara[]) => found.map((f) => [f.from, f.to, f.msg]);
    expect(triples(marksOf(text))).toEqual(marks);
    expect(triples(parserFindings(blockModel(text, "carnatic")))).toEqual(parser);
  });

  it("differ on random text only by those four rules", () => {
    const tokenAt = (text: string, at: number) => {
      let [from, to] = [at, at];
      while (from > 0 && !/[\s|]/.test(text[from - 1]!)) from--;
      while (to < text.length && !/[\s|]/.test(text[to]!)) to++;
      return text.slice(from, to);
    };
    const lineAt = (text: string, at: number) => text.slice(text.lastIndexOf("\n", at - 1) + 1).split("\n")[0]!;
    const ragaMoves = (text: string) => {
      const lines = text.split("\n").map((l) => stripComment(l).trim());
      const ragas = lines.flatMap((l, i) => (/^raga:/i.test(l) ? [i] : []));
      return ragas.length > 1 || (ragas.length === 1 && lines.slice(0, ragas[0]).some((l) => l !== ""));
    };
    const explained = (text: string, f: BadSwara) =>
      /[:()]/.test(tokenAt(text, f.from)) || ragaMoves(text) || /\r./.test(stripComment(lineAt(text, f.from)).trim());
    const rnd = generator(21);
    let agreed = 0;
    for (let n = 0; n < 2000; n++) {
      const text = randomText(rnd);
      const marks = marksOf(text);
      const parser = parserFindings(blockModel(text, "carnatic"));
      const key = (f: BadSwara) => `${f.from}:${f.to}:${f.msg}`;
      const [inMarks, inParser] = [new Set(marks.map(key)), new Set(parser.map(key))];
      const differing = [...marks.filter((f) => !inParser.has(key(f))), ...parser.filter((f) => !inMarks.has(key(f)))];
      if (differing.length === 0) agreed += 1;
      expect(differing.filter((f) => !explained(text, f)), `case ${n}: ${JSON.stringify(text)}`).toEqual([]);
    }
    // Most random blocks hold one of the four; enough agree outright for the check to mean something.
    expect(agreed).toBeGreaterThan(200);
  });
});

describe("a block's model", () => {
  it("places each cell where it was written, repeats and holds with the swara they follow", () => {
    const text = "raga: Mohanam\n  Sw: S R1~2 (P D) , | X // G";
    const model = blockModel(text, "carnatic");
    const row = model.score.items.find((i) => i.kind === "row")!;
    expect(row.kind === "row" && row.cols.map((c) => text.slice(model.places.get(c)!.from, model.places.get(c)!.to))).toEqual([
      "S", "R1~2", "R1~2", "P", "D", ",", "|", "X",
    ]);
  });

  it("is read once per text and system", () => {
    const text = `S R G ${Math.random()}`;
    const before = modelStats.parses;
    expect(blockModel(text, "carnatic")).toBe(blockModel(text, "carnatic"));
    expect(blockModel(text, "carnatic").score).toBe(blockModel(text, "carnatic").score);
    expect(blockModel(text, "hindustani")).not.toBe(blockModel(text, "carnatic"));
    blockModel(text, "hindustani").score;
    expect(modelStats.parses - before).toBe(2);
  });

  it("times the highlight of every swara cell at the start of its note in the sound", () => {
    const rnd = generator(5);
    for (let n = 0; n < 300; n++) {
      const text = randomText(rnd);
      const model = blockModel(text, "carnatic");
      const schedule = cellSchedule(model.timeline, 0.6, 0.25);
      const swaras = model.score.items.flatMap((i) => (i.kind === "row" ? i.cols.filter((c) => c.kind === "note" && !c.dur) : []));
      expect(schedule.map((s) => s.i)).toEqual(swaras.map((_, i) => i));
      const events = sequenceScore(model.score).events;
      const { notes } = sequenceNotes(events, 0.6, 261.63, 0.25);
      const sounding = model.timeline.filter((e) => e.semi !== null).map((e) => schedule.find((s) => s.i === e.cell)!.at);
      expect(notes.map((note) => note.at), JSON.stringify(text)).toEqual(sounding);
    }
  });
});

describe("a keystroke in a notation block", () => {
  const rows = Array.from({ length: 10 }, (_, i) => `Sw: S R G M | P D | N S+ || // row ${i}`);
  const note = (header: string) => `# n\n\n\`\`\`carnatic\n${header}\ntala: Adi\n${rows.join("\n")}\n\`\`\`\nafter\n`;
  const view = { requestMeasure: vi.fn() } as unknown as EditorView;

  /** Types `insert` at `at` into a note whose grid is on the page; the work that keystroke did. */
  function typed(text: string, at: number, insert: string) {
    let state = EditorState.create({ doc: text, extensions: [badSwaraMarks, inlineGridWidgets] });
    const widgetOf = (s: EditorState) => {
      let found: NotationGridWidget | null = null;
      s.field(inlineGridWidgets).between(0, s.doc.length, (_f, _t, deco) => void (found = deco.spec.widget as NotationGridWidget));
      return found!;
    };
    const dom = widgetOf(state).toDOM();
    const counts = () => [modelStats.parses, modelStats.validations, blockDrawStats.blocks, inlineGridStats.rowsDrawn];
    const before = counts();
    state = state.update({ changes: { from: at, insert } }).state;
    const widget = widgetOf(state);
    widget.updateDOM(dom, view);
    dom.click();
    const [parses, validations, blocks, rowsDrawn] = counts().map((n, i) => n - before[i]!);
    expect(dom.isEqualNode(widget.toDOM())).toBe(true);
    return { parses, validations, blocks, rowsDrawn };
  }

  it("parses and validates the block once and draws again the one row it changed", () => {
    const text = note(`raga: Mohanam ${Math.random()}`);
    const at = text.indexOf("// row 4") - 1;
    expect(typed(text, at, " G")).toEqual({ parses: 1, validations: 1, blocks: 0, rowsDrawn: 1 });
  });

  it("in the header parses the block once and draws it once", () => {
    const text = note(`raga: Mohanam ${Math.random()}`);
    const at = text.indexOf("tala: Adi") + "tala: Adi".length;
    expect(typed(text, at, "x")).toEqual({ parses: 1, validations: 1, blocks: 1, rowsDrawn: 0 });
  });
});
