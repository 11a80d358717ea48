import { describe, expect, it } from "vitest";
import { detectOnsets, matchOnsetsToPulses, recitalOnsets } from "../../src/plugins/carnatic/analysis/onsets";
import { percentColour, referenceSequence, swaraLabel } from "../../src/plugins/carnatic/analysis/practice";
import { ragaByKey } from "../../src/plugins/carnatic/data/lookup";
import { kritiIndex, ragaMatches, referenceRagas, type RagaFilter } from "../../src/plugins/carnatic/data/reference";
import { ragaScaleList } from "../../src/plugins/carnatic/data/scale-list";
import { parseScore } from "../../src/plugins/carnatic/notation/parse";
import {
  firstCarnaticBlock,
  repertoireEntry,
  setListBalance,
  setListName,
  setListText,
  type RepertoireEntry,
} from "../../src/plugins/carnatic/notation/repertoire";
import { varisaiNotation } from "../../src/plugins/carnatic/notation/varisai";
import { drawSwara, questionNotes, walkNotes, walkPath } from "../../src/plugins/carnatic/sound/ear-training";
import {
  callAndResponse,
  DRILL_RATE,
  expectedPulseTimes,
  kanakkuBlock,
  kanakkuEntries,
  roundFactors,
  trainerPhrase,
} from "../../src/plugins/carnatic/sound/konnakkol-drills";

const RATE = 16000;

/** Silence with short noise bursts starting at the given seconds. */
function clicks(seconds: number, at: readonly number[], burst = 0.03): Float32Array {
  const out = new Float32Array(Math.round(seconds * RATE));
  let seed = 7;
  for (const t of at) {
    for (let i = Math.round(t * RATE); i < Math.round((t + burst) * RATE) && i < out.length; i++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      out[i] = (seed / 2 ** 32 - 0.5) * 0.8;
    }
  }
  return out;
}

describe("detectOnsets", () => {
  it("finds nothing in a short take, in silence, or in sound that starts in the first frame and holds", () => {
    expect(detectOnsets(new Float32Array(1535).fill(0.5), RATE)).toEqual([]);
    expect(detectOnsets(new Float32Array(RATE), RATE)).toEqual([]);
    expect(detectOnsets(new Float32Array(RATE).map((_, i) => Math.sin(i / 5) * 0.5), RATE)).toEqual([]);
  });

  it("marks a tone after silence once, at its first loud frame", () => {
    const take = new Float32Array(RATE).map((_, i) => (i >= 8000 ? Math.sin(i / 5) * 0.5 : 0));
    const onsets = detectOnsets(take, RATE);
    expect(onsets).toHaveLength(1);
    expect(onsets[0]).toBeCloseTo((Math.floor(8000 / 256) - 1) * (256 / RATE), 2);
  });

  it.each([
    [0.06, 1],
    [0.09, 2],
  ])("claps %s s apart give %i onset(s)", (gap, count) => {
    expect(detectOnsets(clicks(1, [0.3, 0.3 + gap], 0.01), RATE)).toHaveLength(count);
  });
});

describe("matchOnsetsToPulses", () => {
  const pulses = [0.5, 1, 1.5, 2];

  it("takes away a common lag, so every late onset is on time", () => {
    const m = matchOnsetsToPulses(pulses.map((p) => p + 0.05), pulses);
    expect(m.shiftMs).toBeCloseTo(50, 6);
    expect(m.meanAbsMs).toBeCloseTo(0, 6);
    expect(m.perPulse).toEqual(["ok", "ok", "ok", "ok"]);
  });

  it("leaves differences over 0.35 s out of the shift and counts leftovers as extra", () => {
    expect(matchOnsetsToPulses([3, 4], pulses).shiftMs).toBe(0);
    const m = matchOnsetsToPulses([0.5, 0.52, 1.09, 2.0, 2.6], pulses);
    expect(m).toMatchObject({ matched: 3, missed: 1, extra: 2 });
    expect(m.perPulse).toEqual(["ok", "off", "missed", "ok"]);
  });

  it("with no onsets or no pulses, everything is missed or extra", () => {
    expect(matchOnsetsToPulses([], pulses)).toMatchObject({ matched: 0, missed: 4, extra: 0, perPulse: ["missed", "missed", "missed", "missed"] });
    expect(matchOnsetsToPulses([1], [])).toMatchObject({ matched: 0, missed: 0, extra: 1, perPulse: [] });
  });
});

describe("recital scoring", () => {
  it("ignores count-in syllables but its last 150 ms, and anchors a late start on the first pulse", () => {
    const expected = expectedPulseTimes(["Tha", "ka", "-", "mi"], 0.25);
    expect(expected).toEqual([0, 0.25, 0.75]);
    // A count-in syllable well before its end is dropped; the recital starts 0.1 s late.
    const late = recitalOnsets([0.5, 2.1, 2.35, 2.85], 2, expected);
    expect(late.map((t) => +t.toFixed(3))).toEqual([0, 0.25, 0.75]);
    expect(matchOnsetsToPulses(late, expected, Math.min(0.12, 0.6 * 0.25)).matched).toBe(3);
    // One in the count-in's last 150 ms counts, and becomes the anchor.
    expect(recitalOnsets([1.8, 1.9, 2.2], 2, expected).map((t) => +t.toFixed(3))).toEqual([0, 0.3]);
  });
});

describe("trainer phrases and call and response", () => {
  it.each([
    ["syllabary", 32, "Tha ka dhi mi Tha"],
    ["sarvalaghu", 32, "Tha"],
    ["mora", 32, "Tha"],
    ["series", 32, "Tha"],
  ])("%s fills one Adi cycle at gati 4", (mode, length, start) => {
    const phrase = trainerPhrase(mode, 8, 4);
    expect(phrase).toHaveLength(length);
    expect(phrase.join(" ").startsWith(start)).toBe(true);
  });

  it("doubles the syllabary's speed up to four times and keeps the others", () => {
    expect(roundFactors("syllabary", 4)).toEqual([1, 2, 4, 4]);
    expect(roundFactors("mora", 4)).toEqual([1, 1, 1, 1]);
  });

  it("lasts 0.4 s plus call and gap of each round, its first stroke at 0.4 s", () => {
    const tokens = ["Ta", "ka", "-", "mi"];
    const { samples, seconds } = callAndResponse({ tokens, angas: [1], gati: 4, step: 0.25, rounds: 2, mode: "syllabary", pitch: 130 });
    expect(seconds).toBeCloseTo(0.4 + 2 + 1, 9);
    expect(samples.length).toBe(Math.ceil((seconds + 1) * DRILL_RATE));
    const firstSound = samples.findIndex((x) => Math.abs(x) > 1e-4);
    expect(firstSound / DRILL_RATE).toBeCloseTo(0.4, 2);
    // The second round starts after the first call and its gap: 0.4 + 2 × 1 s.
    const quietBefore = samples.subarray(Math.round(2.38 * DRILL_RATE), Math.round(2.399 * DRILL_RATE));
    expect(Math.max(...quietBefore.map(Math.abs))).toBeLessThan(Math.max(...samples.subarray(Math.round(2.4 * DRILL_RATE), Math.round(2.45 * DRILL_RATE)).map(Math.abs)));
  });
});

describe("kanakku entries", () => {
  const titles = (mode: "mora" | "series" | "partition", fill: number, eduppu = 0) => kanakkuEntries(mode, fill, eduppu).map((e) => e.title);

  it("lists Adi gati 4 with eduppu 0 and 2", () => {
    expect(titles("mora", 32)).toEqual(["Mora: 3×10 + 2×1 = 32", "Mora: 3×8 + 2×4 = 32"]);
    const series = titles("series", 32);
    expect(series[0]).toBe("Series: 9 + 10 + 11 (gaps 1) = 32");
    expect(series).toHaveLength(8);
    const partitions = titles("partition", 32);
    expect(partitions).toHaveLength(18);
    expect(partitions[0]).toBe("Partition: 3 + 3 + 3 + 3 + 3 + 3 + 3 + 3 + 3 + 5 = 32");
    expect(titles("mora", 30, 2)).toEqual(["Mora: 3×10 + 2×0 = 30", "Mora: 3×8 + 2×3 = 30", "Mora: 3×6 + 2×6 = 30"]);
    expect(kanakkuEntries("mora", 30, 2)[0]!.sollus.slice(0, 3)).toEqual(["-", "-", "Tha"]);
  });

  it("lists Misra Chapu at gati 3, and nothing when eduppu leaves nothing to fill", () => {
    expect(titles("mora", 21)).toEqual(["Mora: 3×7 + 2×0 = 21", "Mora: 3×5 + 2×3 = 21"]);
    expect(titles("series", 21)).toHaveLength(6);
    expect(titles("series", 21)[0]).toBe("Series: 6 + 7 + 8 = 21");
    for (const mode of ["mora", "series", "partition"] as const) expect(kanakkuEntries(mode, 0, 32)).toEqual([]);
  });

  it("writes a block with one Ko: line per cycle", () => {
    const entry = kanakkuEntries("mora", 64, 0)[0]!;
    const block = kanakkuBlock(entry, "Adi", [4, 2, 2], 4, 0);
    expect(block.startsWith("\n```carnatic\ntala: Adi\ntempo: 72\ngati: 4\n\n// Mora: 3×")).toBe(true);
    expect(block.match(/^Ko: /gm)).toHaveLength(2);
    expect(block.endsWith("||\n```\n")).toBe(true);
    expect(kanakkuBlock(kanakkuEntries("mora", 30, 2)[0]!, "Adi", [4, 2, 2], 4, 2)).toContain("— Adi × gati 4 · eduppu 2\nKo: - - Tha");
  });
});

describe("varisai", () => {
  const all = { sarali: true, janta: true, zig: true, alankara: true };

  it("writes Mayamalavagowla's sarali and Mohanam's padded rows", () => {
    expect(varisaiNotation(ragaByKey.get("mayamalavagowla"), { ...all, janta: false, zig: false, alankara: false })).toBe(
      "section: Sarali\nSw: S R1 G3 M1 | P D1 | N3 S+ ||\nSw: S+ N3 D1 P | M1 G3 | R1 S ||",
    );
    const mohanam = varisaiNotation(ragaByKey.get("mohanam"), all).split("\n");
    expect(mohanam[1]).toBe("Sw: S R2 G3 P | D2 S+ | , , ||");
    const janta = mohanam.slice(mohanam.indexOf("section: Janta") + 1, mohanam.indexOf("section: Janta") + 3);
    expect(janta).toEqual(["Sw: S S R2 R2 | G3 G3 | P P ||", "Sw: D2 D2 S+ S+ | , , | , , ||"]);
    const alankara = mohanam.slice(mohanam.indexOf("section: Alankara") + 1);
    expect(alankara).toHaveLength(3);
  });

  it("is empty with nothing ticked or no usable scale", () => {
    expect(varisaiNotation(ragaByKey.get("mohanam"), { sarali: false, janta: false, zig: false, alankara: false })).toBe("");
    expect(varisaiNotation({ arohanam: ["S", "R2", "S"], avarohanam: ["S"] }, all)).toBe("");
    expect(varisaiNotation({ aroha: ["S"] }, all)).toBe("");
  });
});

describe("Sadhakam", () => {
  /** A random source returning the given values in turn. */
  const seq = (...values: number[]) => () => values.shift() ?? 0;

  it("never repeats the current swara unless the scale holds nothing else", () => {
    for (let i = 0; i < 20; i++) expect(drawSwara([0, 5, 7], 0, new Map(), Math.random)).not.toBe(0);
    expect(drawSwara([5], 5, new Map(), Math.random)).toBe(5);
  });

  it("weights a twice-missed swara 5 against 1", () => {
    const misses = new Map([[7, 2]]);
    // Candidates M (1) and P (5): total 6; x below 1 is M, anything above is P.
    expect(drawSwara([0, 5, 7], 0, misses, seq(0.16))).toBe(5);
    expect(drawSwara([0, 5, 7], 0, misses, seq(0.17))).toBe(7);
    expect(drawSwara([0, 5, 7], 0, misses, seq(0.99))).toBe(7);
  });

  it("times a question and walks to Sa with long ends", () => {
    const q = questionNotes(200, 7, 2, 0.35, true);
    expect(q.notes.map((n) => [n.freq.toFixed(2), n.at.toFixed(2), n.dur.toFixed(2)])).toEqual([
      ["200.00", "0.35", "1.40"],
      ["299.66", "2.95", "2.00"],
      ["100.00", "0.35", "4.60"],
    ]);
    expect(walkPath([0, 5, 7], 7)).toEqual([7, 5, 0, 0]);
    expect(walkPath([0, 5, 7], 0)).toEqual([0, 0]);
    const walk = walkNotes(200, [7, 5, 0, 0], 1, 0, false);
    expect(walk.notes.map((n) => +n.dur.toFixed(9))).toEqual([0.56, 0.35, 0.35, 0.56]);
    expect(walk.end).toBeCloseTo(3 * 0.35 + 0.56, 9);
  });
});

describe("raga scales and the reference", () => {
  it("lists both systems sorted, Hindustani marked", () => {
    const list = ragaScaleList();
    const names = list.map((s) => s.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
    expect(names.some((n) => n.endsWith(" (H)"))).toBe(true);
    expect(list.find((s) => s.name === "Mohanam")!.semis).toEqual([0, 2, 4, 7, 9]);
    expect(list.every((s) => s.semis.length >= 4)).toBe(true);
  });

  const count = (filter: Partial<RagaFilter>) =>
    referenceRagas().filter(([, r]) => ragaMatches(r, { text: "", kind: "all", chakra: 0, mood: "", ...filter })).length;

  it("filters by kind, chakra and the text of name, type, mood and time", () => {
    expect(count({ kind: "melakarta" })).toBe(72);
    expect(count({ chakra: 3 })).toBe(6);
    expect(count({ chakra: 3, kind: "janya" })).toBe(0);
    const morning = referenceRagas().filter(([, r]) => ragaMatches(r, { text: "morning", kind: "all", chakra: 0, mood: "" }));
    expect(morning.length).toBeGreaterThan(0);
    expect(morning.every(([, r]) => /morning/i.test(`${r.name} ${r.type} ${r.mood ?? ""} ${r.time ?? ""}`))).toBe(true);
  });

  it("indexes compositions under the raga's display name", () => {
    const index = kritiIndex();
    expect([...index.values()].flat().some((k) => k.startsWith("Endaro Mahanubhavulu ("))).toBe(true);
  });
});

describe("practice reference", () => {
  it("counts every swara of the whole block, rests and holds skipped", () => {
    const score = parseScore("section: A\nS , S R\nsection: B\nG - S+");
    expect(referenceSequence(score)).toEqual([0, 0, 2, 4, 12]);
  });

  it("labels octaves with combining dots and colours 85/84/60/59", () => {
    expect([0, 12, 24, -1, 7].map(swaraLabel)).toEqual(["S", "S\u0307", "S\u0307\u0307", "N3\u0323", "P"]);
    expect([85, 84, 60, 59].map(percentColour)).toEqual(["#22c55e", "#eab308", "#eab308", "#ef4444"]);
  });
});

describe("repertoire", () => {
  const entry = (title: string, raga: string, tala: string): RepertoireEntry => ({ path: `/v/${title}.md`, rel: `${title}.md`, title, raga, tala, composer: "", deity: "", kriti: "" });

  it.each([
    ["```carnatic\nraga: Mohanam\n```", "Mohanam"],
    ["```carnatic  \nRaga:  Kalyani  \n```", "Kalyani"],
    ["```hindustani\nraga: Yaman\n```\n```carnatic\nraga: Todi\n```", "Todi"],
    ["```carnatic tempo\nraga: Todi\n```", null],
    ["```hindustani\nraga: Yaman\n```", null],
    ["```carnatic\n  raga: Todi\nnote raga: x\n```", ""],
  ])("reads the first carnatic block's header: %j", (text, raga) => {
    const found = repertoireEntry({ path: "/v/a.md", rel: "a.md", title: "", name: "a" }, text);
    expect(found?.raga ?? null).toBe(raga);
    if (found) expect(found.title).toBe("a");
  });

  it("reports balance, repeats and pacing", () => {
    const list = [entry("A", "Mohanam", "Adi"), entry("B", "Mohanam", "Rupaka"), entry("C", "Kalyani", "Adi")];
    expect(setListBalance(list)).toEqual([
      "3 pieces · ~24 min (rough, ~8 min each)",
      "Ragas: 2 unique of 3 — repeats present",
      "Talas: Adi×2, Rupaka×1",
      expect.stringMatching(/^Mela spread: 2 melakarta touched · 1 melakarta \/ 2 janya$/),
      "⚠ Pacing: 1 consecutive same-raga",
    ]);
    expect(setListBalance([])).toEqual([]);
    expect(setListBalance([entry("A", "", "")])).toEqual(["1 piece · ~8 min (rough, ~8 min each)", "Ragas: 0 unique of 0", "✓ Pacing: no adjacent repeats"]);
  });

  it("names the set-list after the taken names and writes its note", () => {
    expect(setListName(["Set-list.md", "set-list 2.md", "sub/Set-list 3.md"])).toBe("Set-list 3");
    expect(setListName([], 4)).toBe("Set-list 4");
    expect(setListText("Set-list", [entry("A", "Mohanam", "")])).toBe("# Set-list\n\n> Concert set-list.\n\n1. [A](A.md) — Mohanam\n");
    expect(setListText("S", [entry("A", "", "Adi"), entry("B", "", "")])).toContain("2. [B](B.md)\n\n## Balance\n\n- 2 pieces");
    expect(firstCarnaticBlock("no block")).toBeNull();
  });

  it.each([
    ["Varnam (2)", "[Varnam (2)](Varnam%20%282%29.md)"],
    ["[draft] Kriti", "[\\[draft⁆ Kriti](%5Bdraft%5D%20Kriti.md)"],
    ["a]b(c)", "[a⁆b(c)](a%5Db%28c%29.md)"],
    ["snake_case *x* `y` $z$ <a@b.c> \\q", "[snake\\_case \\*x\\* \\`y\\` \\$z\\$ \\<a@b.c> \\\\q](snake_case%20%2Ax%2A%20%60y%60%20%24z%24%20%3Ca%40b.c%3E%20%5Cq.md)"],
  ])("links the note %s with its title as text and its whole path as destination", (title, link) => {
    const line = setListText("S", [entry(title, "", "")]).split("\n")[4]!;
    expect(line).toBe(`1. ${link}`);
    const destination = /\]\(([^)]*)\)$/.exec(line)![1]!;
    expect(decodeURIComponent(destination)).toBe(`${title}.md`);
  });

  it("keeps the folders of a note's path", () => {
    expect(setListText("S", [{ ...entry("x", "", ""), rel: "Kritis/Sri (old).md" }])).toContain("1. [x](Kritis/Sri%20%28old%29.md)");
  });
});
