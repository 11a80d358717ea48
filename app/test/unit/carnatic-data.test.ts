import { describe, expect, it } from "vitest";
import {
  hindustaniRagaByKey,
  jathiSyllables,
  kritiList,
  normKey,
  ragaByKey,
  ragaSwaraSet,
  ragaTable,
  resolveSwara,
  taalByKey,
  taalTable,
  talaAngaSummary,
  talaByKey,
  talaCountText,
  talaGestures,
  talaTable,
} from "../../src/plugins/carnatic/data";

const raga = (value: string) => ragaByKey.get(normKey(value));

describe("raga table", () => {
  it("holds the 72 melakartas in order, then the 18 janyas", () => {
    const rows = Object.values(ragaTable);
    expect(rows).toHaveLength(90);
    expect(rows.slice(0, 72).map((r) => r.mela)).toEqual(Array.from({ length: 72 }, (_, i) => i + 1));
    expect(rows.slice(72).every((r) => r.type === "janya")).toBe(true);
  });

  it.each([
    [1, "kanakangi", "S R1 G1 M1 P D1 N1 S", 1, "Indu"],
    [8, "hanumatodi", "S R1 G2 M1 P D1 N2 S", 2, "Netra"],
    [15, "mayamalavagowla", "S R1 G3 M1 P D1 N3 S", 3, "Agni"],
    [36, "chalanata", "S R3 G3 M1 P D3 N3 S", 6, "Rutu"],
    [37, "salagam", "S R1 G1 M2 P D1 N1 S", 7, "Rishi"],
    [65, "kalyani", "S R2 G3 M2 P D2 N3 S", 11, "Rudra"],
    [72, "rasikapriya", "S R3 G3 M2 P D3 N3 S", 12, "Aditya"],
  ])("mela %i is %s: %s, chakra %i %s", (mela, key, scale, chakra, chakraName) => {
    const row = ragaTable[key]!;
    expect(row.mela).toBe(mela);
    expect(row.arohanam.join(" ")).toBe(scale);
    expect(row.avarohanam.join(" ")).toBe(scale.split(" ").reverse().join(" "));
    expect([row.chakra, row.chakraName]).toEqual([chakra, chakraName]);
  });

  it("gives the well-known scales of the common melakartas", () => {
    expect(ragaTable.kharaharapriya!.arohanam.join(" ")).toBe("S R2 G2 M1 P D2 N2 S");
    expect(ragaTable.sankarabharanam!.arohanam.join(" ")).toBe("S R2 G3 M1 P D2 N3 S");
    expect(ragaTable.harikambhoji!.arohanam.join(" ")).toBe("S R2 G3 M1 P D2 N2 S");
    expect(ragaTable.natabhairavi!.arohanam.join(" ")).toBe("S R2 G2 M1 P D1 N2 S");
    expect(ragaTable.shanmukhapriya!.arohanam.join(" ")).toBe("S R2 G2 M2 P D1 N2 S");
    expect(ragaTable.pantuvarali!.arohanam.join(" ")).toBe("S R1 G3 M2 P D1 N3 S");
  });
});

describe("lookups", () => {
  it.each([
    ["Todi", 8],
    ["Hanumatodi", 8],
    ["TODI", 8],
    ["todi ", 8],
    ["Shankarabharanam", 29],
    ["Sankarabharanam", 29],
    ["Dheerasankarabharanam (Shankarabharanam)", 29],
    ["Kalyani", 65],
    ["Mechakalyani (Kalyani)", 65],
  ])("%s finds mela %i", (value, mela) => expect(raga(value)?.mela).toBe(mela));

  it("finds janyas by key and name, and nothing by a word inside a name", () => {
    expect(raga("Nattai")).toBeUndefined();
    expect(raga("Nata")).toBe(ragaTable.nata);
    expect(raga("Nata (Nattai)")).toBe(ragaTable.nata);
    expect(taalByKey.get(normKey("Sitarkhani"))).toBe(taalTable.addha);
    for (const v of ["Misra Chapu", "misra_chapu", "misrachapu"]) expect(talaByKey.get(normKey(v))).toBe(talaTable.misra_chapu);
    expect(hindustaniRagaByKey.get(normKey("Todi (Miyan ki)"))?.thaat).toBe("Todi");
  });

  it("every composition names a raga and a tala the lookups find, ten per composer", () => {
    expect(kritiList).toHaveLength(30);
    for (const k of kritiList) {
      expect(raga(k.raga), k.raga).toBeDefined();
      expect(talaByKey.get(normKey(k.tala)), k.tala).toBeDefined();
    }
    expect(new Set(kritiList.map((k) => k.composer)).size).toBe(3);
    expect(kritiList.slice(0, 10).every((k) => k.composer.endsWith("Tyagaraja"))).toBe(true);
  });
});

describe("swaras of a raga", () => {
  it.each([
    ["D", "Bhairavi", "D2"],
    ["M", "Mohanam", "M1"],
    ["R", "", "R2"],
    ["R1", "Mohanam", "R1"],
    ["G", "Todi", "G2"],
    ["N", "Kharaharapriya", "N2"],
    ["S", "Mohanam", "S"],
  ])("resolveSwara(%s) in %s is %s", (name, ragaName, expected) => {
    expect(resolveSwara(name, raga(ragaName))).toBe(expected);
  });

  it("the swara set joins arohanam, avarohanam and anya", () => {
    const kambhoji = ragaSwaraSet(raga("Kambhoji"));
    expect(kambhoji.has("N2") && kambhoji.has("N3")).toBe(true);
    expect([...ragaSwaraSet(raga("Mohanam"))]).toEqual(["S", "R2", "G3", "P", "D2"]);
    expect(ragaSwaraSet(undefined).size).toBe(0);
  });
});

describe("tala texts", () => {
  it.each([
    ["adi", "Laghu-1, Drutam-2", "4 + 2 + 2 = 8", "👏 2 3 4 👏 ✋ 👏 ✋"],
    ["dhruva", "Laghu-3, Drutam-1", "4 + 2 + 4 + 4 = 14", "👏 2 3 4 👏 ✋ 👏 2 3 4 👏 2 3 4"],
    ["jhampa", "Laghu-1, Anudrutam-1, Drutam-1", "7 + 1 + 2 = 10", "👏 2 3 4 5 6 7 👏 👏 ✋"],
    ["eka", "Laghu-1", "4", "👏 2 3 4"],
    ["misra_chapu", "", "3 + 4 = 7", "👏 · · 👏 · · ·"],
  ])("%s", (key, summary, count, gestures) => {
    const tala = talaTable[key];
    expect(talaAngaSummary(tala)).toBe(summary);
    expect(talaCountText(tala)).toBe(count);
    expect(talaGestures(tala).join(" ")).toBe(gestures);
  });

  it("no tala gives empty texts", () => {
    expect([talaAngaSummary(), talaCountText(null), talaGestures(undefined)]).toEqual(["", "", []]);
  });
});

describe("jathi syllables", () => {
  it.each([
    [5, "Ta Ka Ta Ki Ta"],
    [8, "Tha Ka Tha Ri Ki Ta Tha Ka"],
    [10, "Ta Ka Dhi Mi Ta Ka Dhi Mi Ta Ka"],
    [0, ""],
  ])("%i pulses: %s", (n, text) => expect(jathiSyllables(n).join(" ")).toBe(text));

  it("expands up to 64 pulses and nothing beyond", () => {
    expect(jathiSyllables(64)).toHaveLength(64);
    expect(jathiSyllables(65)).toEqual([]);
    expect(jathiSyllables(99999999)).toEqual([]);
  });
});
