import { describe, expect, it } from "vitest";
import {
  findBadSwaras,
  parseScore,
  parseSolluRow,
  parseSwaraRow,
  provenanceKind,
  provenanceNote,
  scoreSections,
  scoreTempo,
  sequenceScore,
  srutiHz,
  validateScore,
  type NoteCell,
  type RowItem,
  type Score,
} from "../../src/plugins/carnatic/notation";
import { serializeNotation } from "../../src/plugins/carnatic/notation/serialize";

const rows = (score: Score) => score.items.filter((i): i is RowItem => i.kind === "row");
const notes = (row: RowItem) => row.cols.filter((c): c is NoteCell => c.kind === "note");
const cellText = (row: RowItem) => row.cols.map((c) => (c.kind === "note" ? c.text : c.kind === "bar" ? "|" : "||")).join(" ");
const octaves = (score: Score) => rows(score).flatMap((r) => notes(r).filter((c) => !c.dur).map((c) => c.octave));
const summary = (text: string, system?: "carnatic" | "hindustani") => validateScore(parseScore(text, system)).summary;

describe("line rules", () => {
  it("sorts lines into header, items, lyrics and rows", () => {
    const score = parseScore(
      [
        "RAGA: Mohanam",
        "tala : Adi",
        "Key: C",
        "section:  Pallavi ",
        "Sw: S R G",
        "Sa: sa ri ga",
        "sangati:",
        "Ko(3): Ta Ka | Dhi ||",
        "system: hindustani",
        "// only a comment",
        "P D",
        "// between",
        "Sa: lost",
      ].join("\n"),
    );
    expect(score.meta).toEqual({ raga: "Mohanam", system: "carnatic" });
    expect(score.items.map((i) => i.kind)).toEqual(["row", "row", "section", "row", "sangati", "konnakkol", "row"]);
    const [tala, key, , pallavi, , ko, last] = score.items as [RowItem, RowItem, unknown, RowItem, unknown, { gati: number }, RowItem];
    expect(cellText(tala)).toBe("TALA : D");
    expect(cellText(key)).toBe("KEY: C");
    expect(pallavi.hasLyric).toBe(true);
    expect(notes(pallavi).map((c) => c.lyric)).toEqual(["sa", "ri", "ga"]);
    expect(ko.gati).toBe(3);
    expect(last.hasLyric).toBe(false);
  });

  it("copies taal into an absent tala and keeps an empty value", () => {
    expect(parseScore("taal: Teentaal\nkriti:", "hindustani").meta).toEqual({
      taal: "Teentaal",
      tala: "Teentaal",
      kriti: "",
      system: "hindustani",
    });
  });

  it("an empty Sw: line makes an empty row", () => {
    expect(parseScore("Sw:").items).toEqual([{ kind: "row", cols: [], hasLyric: false, hasMeaning: false }]);
  });

  it("reads a row that is one parenthesised remark as words: no cells, no marks, nothing played", () => {
    const block = "raga: Mohanam\ntala: Adi\nSw: (no clear pitch detected)\nS R G P";
    const score = parseScore(block);
    expect(rows(score)[0]).toEqual({ kind: "row", cols: [], hasLyric: false, hasMeaning: false, remark: "no clear pitch detected" });
    // The remark's lower-case letters do not make upper case the octave above.
    expect(octaves(score)).toEqual([0, 0, 0, 0]);
    expect(sequenceScore(score).events.map((e) => e.semi)).toEqual([0, 2, 4, 7]);
    expect(validateScore(score).summary).toEqual([]);
    expect(findBadSwaras(`\`\`\`carnatic\n${block}\n\`\`\``)).toEqual([]);
    expect(serializeNotation(score)).toContain("\nSw: (no clear pitch detected)\nSw: S R G P\n");
    // Parentheses standing apart, or holding only swaras, keep the row a row.
    for (const row of ["( S R )", "(S R)", "(S", "(no) (idea)"]) expect(rows(parseScore(row))[0]!.remark, row).toBeUndefined();
  });
});

describe("swara tokens", () => {
  it.each([
    ["ssrr", "S S R R"],
    ["R22", "R2 ,"],
    ["R4", "R , , ,"],
    ["S1", "S"],
    ["S2+", "S ,"],
    ["M3", "M3"],
    ["S,", "S"],
    [",,", ",,"],
    ["S|R||G", "S | R || G"],
    ["x?", "X?"],
    ["S ; - ,", "S ; - ,"],
  ])("%s reads as %s", (text, expected) => {
    expect(cellText({ kind: "row", cols: parseSwaraRow(text, false, "carnatic"), hasLyric: false, hasMeaning: false })).toBe(expected);
  });

  it("reads octave and gamaka suffixes and speed from standing parentheses only", () => {
    const cells = parseSwaraRow("( S+~ ( R-/ ) (P ) G\\w", false, "carnatic") as NoteCell[];
    expect(cells.map((c) => [c.text, c.octave, c.gamaka, c.speed])).toEqual([
      ["S", 1, "~", 1],
      ["R", -1, "/", 2],
      ["P", 0, undefined, 1],
      ["G", 0, "w", undefined],
    ]);
  });

  it("keeps Hindustani letter case with komal and tivra", () => {
    const cells = parseSwaraRow("r M m N-", false, "hindustani") as NoteCell[];
    expect(cells.map((c) => [c.text, c.komal, c.tivra, c.octave])).toEqual([
      ["r", true, undefined, 0],
      ["M", undefined, true, 0],
      ["m", undefined, undefined, 0],
      ["N", undefined, undefined, -1],
    ]);
  });
});

describe("octaves", () => {
  it("with lower-case swaras written, upper case is the octave above", () => {
    expect(octaves(parseScore("s r g m\np d n S"))).toEqual([0, 0, 0, 0, 0, 0, 0, 1]);
    expect(octaves(parseScore("S R G M\nP D N S"))).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
    expect(octaves(parseScore("s\nS+"))).toEqual([0, 2]);
  });

  it.each([
    ["section: sp\nraga: Mohanam\nkriti: kp\nS R G"],
    ["Sa: sa ri\nMe: god\nS R G"],
    ["// s r g\nS R G"],
    ["Ko: ta ka\nS R G"],
  ])("lower case only in labelled, header and comment lines leaves the convention off: %j", (text) => {
    expect(octaves(parseScore(text))).toEqual([0, 0, 0]);
  });

  it("auto-octave takes the nearest octave, the lower on a tie, and forgets at a section", () => {
    const on = "autooctave: on\n";
    expect(octaves(parseScore(`${on}S R G M P D N S`))).toEqual([0, 0, 0, 0, 0, 0, 0, 1]);
    expect(octaves(parseScore(`${on}N S`))).toEqual([0, 1]);
    // M1 to M2-less: from S (0) to M2 (6) the two octaves tie and the lower wins.
    expect(octaves(parseScore(`autooctave: yes\nS M2`))).toEqual([0, -1]);
    expect(octaves(parseScore(`${on}N S\nsection: B\nN S`))).toEqual([0, 1, 0, 1]);
    expect(octaves(parseScore(`${on}S+ R`))).toEqual([1, 1]);
  });
});

describe("konnakkol rows", () => {
  it.each([
    ["T5", "Ta Ka Ta Ki Ta", 5],
    ["k4 -_. Dhim2", "Ta Ka Dhi Mi - Dhim2", 7],
    ["T65", "T65", 1],
    ["T99999999999999999999", "T99999999999999999999", 1],
    ["ta | Ki ||", "ta | Ki ||", 2],
  ])("%s", (text, expected, pulses) => {
    const cells = parseSolluRow(text);
    expect(cells.map((c) => (c.kind === "sollu" ? c.text : c.kind === "bar" ? "|" : "||")).join(" ")).toBe(expected);
    expect(cells.reduce((n, c) => n + (c.kind === "sollu" ? (c.hold ?? 1) : 0), 0)).toBe(pulses);
  });

  it("accents the first syllable of a jathi and capitalised sollus", () => {
    expect(parseSolluRow("T3 dhi Nam").map((c) => c.kind === "sollu" && c.accent)).toEqual([true, false, false, false, true]);
  });
});

describe("lyrics and meanings", () => {
  it("give words to holds and unknown tokens, restart at a second line, and fill short lines", () => {
    const row = rows(parseScore("S , X | R\nSa: a b\nSa: one two three four | five\nMe: m"))[0]!;
    expect(notes(row).map((c) => [c.lyric, c.meaning])).toEqual([
      ["one", "m"],
      ["two", ""],
      ["three", ""],
      ["four", ""],
    ]);
    expect([row.hasLyric, row.hasMeaning]).toEqual([true, true]);
  });
});

describe("sequencing", () => {
  it("times speeds and holds, carries holds across rows, and starts silent on a leading hold", () => {
    const seq = sequenceScore(parseScore("tempo: 90\n; S R G ( P D ) | P G | R S ||\n, X\nsection: B\n- M"));
    expect(seq.bpm).toBe(90);
    expect(seq.events.map((e) => [e.semi, e.beats])).toEqual([
      [null, 2],
      [0, 1],
      [2, 1],
      [4, 1],
      [7, 0.5],
      [9, 0.5],
      [7, 1],
      [4, 1],
      [2, 1],
      [0, 2],
      [null, 2],
      [5, 1],
    ]);
  });

  it("resolves bare letters in the raga, adds octaves and carries lyric and gamaka", () => {
    const seq = sequenceScore(parseScore("raga: Todi\nG~ D- N+\nSa: ga da ni"));
    expect(seq.events).toEqual([
      { semi: 3, beats: 1, lyric: "ga", gamaka: "~" },
      { semi: -4, beats: 1, lyric: "da" },
      { semi: 22, beats: 1, lyric: "ni" },
    ]);
  });

  it("reads Hindustani letters by their own table", () => {
    expect(sequenceScore(parseScore("r M S+", "hindustani")).events.map((e) => e.semi)).toEqual([1, 6, 12]);
  });

  it("sequences a subset and cuts sections", () => {
    const score = parseScore("S\nsection: A\nR\nsection: B\nG");
    const sections = scoreSections(score);
    expect(sections.map((s) => s.label)).toEqual(["Notation", "A", "B"]);
    expect(sequenceScore(score, sections[2]!.items).events.map((e) => e.semi)).toEqual([4]);
  });

  it.each([
    ["", 80],
    ["0", 80],
    ["abc", 80],
    ["1000", 400],
    ["5", 20],
    ["120 bpm", 120],
    ["9".repeat(400), 400],
  ])("tempo %j gives %i", (tempo, bpm) => expect(scoreTempo({ tempo })).toBe(bpm));
});

describe("sruti", () => {
  it.each([
    ["A4", 440],
    ["C4", 261.63],
    ["D#3", 155.56],
    ["C#4", 277.18],
    ["c # 4", 277.18],
    ["220Hz", 220],
    ["1e999", 1],
    ["146.8", 146.8],
    ["H4", null],
    ["0", null],
    ["e#4", null],
    ["", null],
    ["9".repeat(400), null],
    ["A99999999999999999999", null],
  ])("%s gives %s", (sruti, hz) => {
    const value = srutiHz({ sruti });
    expect(value === null ? null : Math.round(value * 100) / 100).toBe(hz);
  });
});

describe("validation", () => {
  it("lists swara messages in cell order, marking every cell", () => {
    const score = parseScore("raga: Mohanam\nS R1 G R1 X M N2 n");
    const check = validateScore(score);
    expect(check.summary).toEqual(["R1 not in Mohanam (uses R2)", 'Unknown swara "X"', "M not in Mohanam", "N2 not in Mohanam", "N not in Mohanam"]);
    expect([...check.bad.values()].filter((m) => m.startsWith("R1"))).toHaveLength(2);
  });

  it("accepts every valid swara without a known raga, and bare letters with a variant in the raga", () => {
    expect(summary("raga: Unknownraga\nS R G M P D N R3 M2")).toEqual([]);
    expect(summary("raga: Kambhoji\nN N3 N2 D")).toEqual([]);
  });

  it("checks cycle lengths per row at each double bar, skipping rows with speed, the tail and gati/kalai blocks", () => {
    expect(summary("tala: Adi\nS , , R ; ||")).toEqual(["Avartana has 6 aksharas (Adi expects 8)"]);
    expect(summary("tala: Adi\ngati: 4\nS , , R ; ||")).toEqual([]);
    expect(summary("tala: Adi\nkalai: 2\nS , , R ; ||")).toEqual([]);
    expect(summary("tala: Adi\nS R G ( P D ) | P G | R S ||")).toEqual([]);
    expect(summary("tala: Adi\nS R G M P D N S || S R G M || S")).toEqual(["Avartana has 4 aksharas (Adi expects 8)"]);
    expect(summary("tala: Adi\nS R G M\nP D N S ||")).toEqual(["Avartana has 4 aksharas (Adi expects 8)"]);
  });

  it("orders the summary: swaras, then cycles, then konnakkol", () => {
    expect(summary("tala: Adi\nKo(3): T5 | T4 ||\nS S ||\nX")).toEqual([
      'Unknown swara "X"',
      "Avartana has 2 aksharas (Adi expects 8)",
      "Konnakkol avartana has 9 pulses (Adi × gati 3 expects 24)",
    ]);
    expect(summary("tala: Adi\ngati: 2\nKo: Dhim2 , T4 - ||")).toEqual(["Konnakkol avartana has 8 pulses (Adi × gati 2 expects 16)"]);
    expect(summary("tala: Adi\nKo: T5 ||")).toEqual([]);
  });

  it("checks Hindustani letters against the raga's written rows and the taal's matras", () => {
    expect(summary("raga: Yaman\ntaal: Teentaal\nS r G m x ||", "hindustani")).toEqual([
      "r not in Yaman's written rows (advisory)",
      "m not in Yaman's written rows (advisory)",
      'Unknown swara "X" (Hindustani: S r R g G m M P d D n N)',
      "Avartan has 5 matras (Teentaal expects 16)",
    ]);
  });

  it("a system header inside a Carnatic block changes nothing", () => {
    const score = parseScore("system: hindustani\nraga: Mohanam\nR1");
    expect(score.meta.system).toBe("carnatic");
    expect(validateScore(score).summary).toEqual(["R1 not in Mohanam (uses R2)"]);
  });
});

describe("provenance", () => {
  it.each([
    ["user-transcribed (from a 1960s recording)", "user-transcribed", "from a 1960s recording"],
    ["  AI-Generated-Draft  ", "ai-generated-draft", ""],
    ["pd-source(archive)", "pd-source", "archive"],
    ["", "", ""],
  ])("%j", (provenance, kind, note) => {
    expect([provenanceKind({ provenance }), provenanceNote({ provenance })]).toEqual([kind, note]);
  });
});
