import { describe, expect, it } from "vitest";
import { ragaByKey } from "../../src/plugins/carnatic/data/lookup";
import { talaByKey } from "../../src/plugins/carnatic/data/lookup";
import { parseScore } from "../../src/plugins/carnatic/notation/parse";
import { serializeNotation } from "../../src/plugins/carnatic/notation/serialize";
import { mapScoreNotes, ragaSwaraByPitchClass, rebarToTala, resnapToRaga, shiftOctave } from "../../src/plugins/carnatic/notation/transforms";
import {
  carnaticBlockOpen,
  cellCount,
  cellGridLine,
  compositionAngaCells,
  compositionText,
  notationInsertText,
  sangatiControlLine,
  sangatiPlan,
} from "../../src/plugins/carnatic/notation/entry";
import { transformScore } from "../../src/plugins/carnatic/views/transform-dialog";
import { ragaScaleNotes } from "../../src/plugins/carnatic/sound/scale";
import { applySahitya, sahityaCopy, unwritableSyllable } from "../../src/plugins/carnatic/views/sahitya-dialog";

/** The body lines of a serialized block (between its fences). */
const body = (text: string) => text.split("\n").slice(2, -2);

describe("serializeNotation", () => {
  it("writes the fixed header order, the system, both tala keys, rows with octaves, gamakas and lyrics, no speed groups or meanings", () => {
    const score = parseScore(
      [
        "composer: Tyagaraja",
        "taal: Adi",
        "raga: Mohanam",
        "section: Pallavi",
        "Sw: S R2~ ( G3 P ) , | D2 S+ ||",
        "Sa: ra _ ma na | pa dam ||",
        "Me: a b c d e f",
        "sangati: ",
        "Ko(3): Ta Ka - | Dhi ||",
      ].join("\n"),
    );
    expect(serializeNotation(score)).toBe(
      [
        "",
        "```carnatic",
        "raga: Mohanam",
        "tala: Adi",
        "composer: Tyagaraja",
        "system: carnatic",
        "taal: Adi",
        "section: Pallavi",
        "Sw: S R2~ G3 P , | D2 S+ ||",
        "Sa: ra _ ma na pa dam _",
        "sangati: ",
        "Ko(3): Ta Ka - | Dhi ||",
        "```",
        "",
      ].join("\n"),
    );
  });

  it("writes lower-case blocks back with explicit octave marks", () => {
    const lines = body(serializeNotation(parseScore("s r g S R")));
    expect(lines.at(-1)).toBe("Sw: S R G S+ R+");
  });
});

describe("score transforms", () => {
  const row = (text: string, meta = "") => parseScore(`${meta}\n${text}`);
  const swaraLine = (score: ReturnType<typeof parseScore>) => body(serializeNotation(score)).find((l) => l.startsWith("Sw:"));

  it.each([
    ["R1 to Mohanam snaps to the first nearest entry, S", "raga: Mayamalavagowla", "R1", "Mohanam", "Sw: S"],
    ["N3 upper to Mohanam keeps its octave number", "raga: Mayamalavagowla", "N3+", "Mohanam", "Sw: S+"],
    ["N3 lower to Mohanam stays below Sa", "raga: Mayamalavagowla", "N3-", "Mohanam", "Sw: S-"],
    ["M1 to Mohanam goes to G3", "", "M1", "Mohanam", "Sw: G3"],
    ["holds and bars stay", "", "S , | M1 ||", "Mohanam", "Sw: S , | G3 ||"],
  ])("re-snaps: %s", (_, meta, text, raga, expected) => {
    const source = row(text, meta);
    const copy = resnapToRaga(source, raga);
    expect(swaraLine(copy)).toBe(expected);
    expect(copy.meta.raga).toBe("Mohanam");
    expect(swaraLine(source)).toBe(`Sw: ${text}`);
  });

  it("leaves a score alone for a raga it cannot map", () => {
    const score = row("S R G");
    expect(resnapToRaga(score, "nonesuch")).toBe(score);
    expect(ragaSwaraByPitchClass(null)).toBeNull();
    expect([...ragaSwaraByPitchClass(ragaByKey.get("mohanam"))!.values()]).toEqual(["S", "R2", "G3", "P", "D2"]);
  });

  it.each([
    ["Adi, eleven cells", "S R G M P D N S S R G", "Adi", "Sw: S R G M | P D | N S || S R G"],
    ["Adi, eight cells end on a double bar", "S R | G M , P D N S ||", "Adi", "Sw: S R G M | , P | D N || S"],
    ["Misra Chapu", "S R G M P D N", "Misra Chapu", "Sw: S R G | M P D N ||"],
    ["no tala: bars only dropped", "S | R || G", "nonesuch", "Sw: S R G"],
  ])("re-bars: %s", (_, text, tala, expected) => {
    const copy = rebarToTala(row(text), tala);
    expect(swaraLine(copy)).toBe(expected);
    expect(copy.meta.tala).toBe(tala);
  });

  it("shifts octaves and maps notes without touching the input", () => {
    const score = row("S P- , N2+");
    expect(swaraLine(shiftOctave(score, 1))).toBe("Sw: S+ P , N2++");
    expect(swaraLine(shiftOctave(score, -1))).toBe("Sw: S- P-- , N2");
    expect(swaraLine(score)).toBe("Sw: S P- , N2+");
    const seen: string[] = [];
    mapScoreNotes(score, (cell) => seen.push(cell.text));
    expect(seen).toEqual(["S", "P", "N2"]);
  });

  // D1 lies a semitone from both P and D2: the entry met first in the raga (P) wins.
  it("applies the dialog's choices in order: re-snap, octave, re-bar, sruti", () => {
    const score = row("R1 G1 M1 P D1 N3", "raga: Mayamalavagowla\nsruti: C4");
    const copy = transformScore(score, { raga: "Mohanam", tala: "Khanda Chapu", octave: 1, sruti: "C#4" });
    expect(swaraLine(copy)).toBe("Sw: S+ R2+ | G3+ P+ P+ || S+");
    expect([copy.meta.raga, copy.meta.tala, copy.meta.sruti]).toEqual(["Mohanam", "Khanda Chapu", "C#4"]);
    expect(serializeNotation(transformScore(score, { raga: "", tala: "", octave: 0, sruti: "" }))).toBe(serializeNotation(score));
  });
});

describe("sahitya", () => {
  it("gives each swara its syllable without inner spaces, '_' when empty, and keeps holds' lyrics", () => {
    const score = parseScore("Sw: S , R | G\nSa: a b c d");
    const copy = applySahitya(sahityaCopy(score), ["ri ga", "", "_"]);
    expect(body(serializeNotation(copy)).slice(-2)).toEqual(["Sw: S , R | G", "Sa: riga b _ _"]);
    expect(score.items[0]).toMatchObject({ cols: [{ lyric: "a" }, { lyric: "b" }, { lyric: "c" }, { kind: "bar" }, { lyric: "d" }] });
    const silent = applySahitya(sahityaCopy(parseScore("Sw: S R")), ["", "_"]);
    expect(body(serializeNotation(silent)).at(-1)).toBe("Sw: S R");
  });

  it.each([
    [["ta", "|"], 1],
    [["| |", "ka"], 0],
    [["ta", "ka", "||"], 2],
    [["ta//ka"], 0],
    [["ta/", "/ka", "a|b", "|||", "_"], -1],
  ])("refuses a syllable that a Sa: line would read as a bar or a comment: %j", (typed, index) => {
    const refused = unwritableSyllable(typed);
    expect(refused?.index ?? -1).toBe(index);
    if (refused) expect(refused.message).toBe(`syllable ${index + 1} cannot be written: "|" and "||" are bars and "//" starts a comment`);
    // What is accepted reads back one syllable per swara.
    else expect(parseScore(body(serializeNotation(applySahitya(sahityaCopy(parseScore("Sw: S R G M P")), typed))).join("\n")).items[0]).toMatchObject({ cols: typed.map((t) => ({ lyric: t })) });
  });
});

describe("entry text", () => {
  it.each([
    ["raga: Todi", true],
    ["  SANGATI :", true],
    ["Ko(3): Ta", true],
    ["Sw: S R G", false],
    ["sarali", false],
  ])("control line %j is %s", (line, expected) => expect(sangatiControlLine(line)).toBe(expected));

  it.each([
    ["caret on an empty line after a swara line", ["```carnatic", "S R G M", ""], 2, { number: 1, copy: "S R G M" }],
    ["caret on a Sa: line", ["```carnatic", "S R G // up", "Sa: a b c"], 2, { number: 1, copy: "S R G // up" }],
    ["two sangati lines above in the block", ["```carnatic", "sangati: 1", "S R", "sangati: 2", "S G"], 4, { number: 3, copy: "S G" }],
    ["a sangati in an earlier block is not counted", ["sangati: 9", "```", "```carnatic", "S R"], 3, { number: 1, copy: "S R" }],
    ["no swara line before the fence", ["S R", "```carnatic", "raga: Todi"], 2, null],
  ])("sangati: %s", (_, lines, caret, plan) => expect(sangatiPlan(lines, caret)).toEqual(plan));

  it("writes cell-grid lines and reads the count field", () => {
    expect(cellGridLine(["S", "R", "G", "M", "P", "D", "N", "S+"], [4, 2, 2])).toBe("S R G M | P D | N S+ ||");
    expect(cellGridLine(["", "", "", "", ""], [])).toBe(", , , , , ||");
    expect(["5", "5.9", "64", "65", "1e9", "0", "-3", "", "abc", "Infinity"].map(cellCount)).toEqual([5, 5, 64, 64, 64, 8, 8, 8, 8, 8]);
  });

  it("counts composition cells and writes the scaffold", () => {
    const adi = talaByKey.get("adi");
    expect(compositionAngaCells(adi, 3, 2)).toEqual([6, 4, 4]);
    expect(compositionAngaCells(talaByKey.get("misrachapu"), 4, 2)).toEqual([6, 8]);
    expect(compositionAngaCells(undefined, 5, 1)).toEqual([4, 2, 2]);
    const text = compositionText({ title: "", composer: "", raga: "", tala: "Adi", jaathi: 4, avartanas: 1, lyrics: true }, [4, 2, 2]);
    expect(text).toBe(
      "\n```carnatic\ntala: Adi\nprovenance: user-authored\n" +
        ["Pallavi", "Anupallavi", "Charanam"].map((s) => `\nsection: ${s}\nSw: , , , , | , , | , , ||\nSa: _ _ _ _ | _ _ | _ _ ||`).join("\n") +
        "\n```\n",
    );
    const full = compositionText({ title: "T", composer: "C", raga: "R", tala: "X", jaathi: 3, avartanas: 2, lyrics: false }, [1]);
    expect(full.split("\n").slice(2, 9)).toEqual(["raga: R", "tala: X", "gati: 3", "composer: C", "kriti: T", "provenance: user-authored", ""]);
    expect(full).toContain("Sw: , || , ||\n```");
  });

  it.each([
    ["inside a carnatic block", "```carnatic\nS R\n", true],
    ["after the closing fence", "```carnatic\nS R\n```\n", false],
    ["inside a hindustani block", "```hindustani\nS R\n", false],
    ["a fence word that continues", "```carnatic2\nS R\n", false],
    ["a fence with more after a space", "  ```carnatic title\n", true],
  ])("block open: %s", (_, text, open) => expect(carnaticBlockOpen(text)).toBe(open));

  it("inserts notation between line breaks, or in a new block", () => {
    expect(notationInsertText("Ko: Ta", true)).toBe("\nKo: Ta\n");
    expect(notationInsertText("Ko: Ta", false)).toBe("\n```carnatic\ntala: Adi\ntempo: 80\n\nKo: Ta\n```\n");
  });
});

describe("ragaScaleNotes", () => {
  const raga = (arohanam: string[], avarohanam: string[]) => ({ name: "x", type: "janya" as const, arohanam, avarohanam });

  it.each([
    ["Mohanam climbs to the upper Sa and back, the top Sa once", ragaByKey.get("mohanam")!, [0, 2, 4, 7, 9, 12, 9, 7, 4, 2, 0]],
    ["a descent that starts elsewhere keeps both notes", raga(["S", "G3", "P"], ["N3", "P", "S"]), [0, 4, 7, 11, 7, 12]],
    ["names without a pitch are skipped", raga(["S", "X", "R2"], ["Q"]), [0, 2]],
    ["no pitched names, no notes", raga(["X"], ["Y"]), []],
  ])("%s", (_, info, semis) => expect(ragaScaleNotes(info).map((n) => n.semi)).toEqual(semis));
});
