// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { parseScore } from "../../src/plugins/carnatic/notation";
import { renderNotationBlock } from "../../src/plugins/carnatic/views/grid";

const render = (text: string, system?: "carnatic" | "hindustani") => renderNotationBlock(parseScore(text, system));
const texts = (root: Element, selector: string) => [...root.querySelectorAll(selector)].map((e) => e.textContent);
const metaRows = (block: Element) =>
  [...block.querySelectorAll(".cn-meta tr")].map((tr) => `${tr.children[0]!.textContent}: ${tr.children[1]!.textContent}`);

describe("header", () => {
  it("a described Carnatic block gets the table, its values found in the tables", () => {
    const block = render(
      "raga: Kalyani\ntala: Adi\ntempo: 72\nsruti: C#4\nkriti: Himadrisute\ntype:\ncomposer: Muthuswami Dikshitar\ndeity: Devi\nprovenance: user-transcribed (from a lesson)",
    );
    expect(metaRows(block)).toEqual([
      "Kriti: Himadrisute",
      "Composer: Muthuswami Dikshitar",
      "Raga: Kalyani · mela 65",
      "Tala: Adi",
      "Tala name: Chatushra-jaati Triputa tala",
      "Tala angas: Laghu-1, Drutam-2",
      "Tala count: 4 + 2 + 2 = 8",
      "God: Devi",
      "Tempo: 72 bpm",
      "Sruti: Sa C#4 (277 Hz)",
    ]);
    const badge = block.querySelector(".cn-metawrap .cn-head .cn-prov") as HTMLElement;
    expect([badge.textContent, badge.title, badge.style.marginLeft]).toEqual(["User transcription", "from a lesson", "0px"]);
  });

  it.each([
    ["raga: Mohanam\ntala: Misra Chapu\ntempo: fast\nsruti: 220", "Mohanam · janya  ·  Tala Misra Chapu (7)  ·  Sa 220 (220 Hz)"],
    ["raga: Todi\ntala: Unknown\ntempo: 90", "Todi · mela 8  ·  Tala Unknown  ·  90 bpm"],
    ["raga: Nosuch\nkriti:\nsruti: H4", "Nosuch  ·  Sa H4"],
  ])("the one-line form: %j", (text, line) => {
    const block = render(text);
    expect(block.querySelector(".cn-meta")).toBeNull();
    expect(block.querySelector(".cn-head")!.textContent).toBe(line);
  });

  it("a draft badge stands after the line; no header at all without values or badge", () => {
    const head = render("raga: Mohanam\nprovenance: ai-generated-draft").querySelector(".cn-head")!;
    expect(head.lastElementChild!.textContent).toBe("⚠ AI draft — not the traditional tune");
    expect(render("provenance: unknown-kind\nS").querySelector(".cn-head, .cn-metawrap")).toBeNull();
  });

  it("a Hindustani block with a known raga and taal gets the table with thaat, vadi, samay and theka", () => {
    const block = render("raga: Yaman\ntaal: Jhaptaal\nsruti: 146.83", "hindustani");
    expect(metaRows(block)).toEqual([
      "Raga: Yaman · Kalyan thaat",
      "Vadi · Samvadi: G · N",
      "Samay: Evening (first quarter of night)",
      "Taal: Jhaptaal — 10 matras (2+3+2+3)",
      "Theka: Dhi Na Dhi Dhi Na Ti Na Dhi Dhi Na",
      "Sruti (Sa): 146.83 (147 Hz)",
    ]);
    expect(render("raga: Yaman\ntempo: 60", "hindustani").querySelector(".cn-head")!.textContent).toBe("Yaman · Kalyan  ·  60 bpm");
  });
});

describe("tala line and button bar", () => {
  it("shows Hindustani vibhag marks, and Carnatic gestures only with a konnakkol row", () => {
    expect(render("taal: Teentaal", "hindustani").querySelector(".cn-kriya")!.textContent).toBe("× · · ·  |  2 · · ·  |  0 · · ·  |  3 · · ·");
    expect(render("tala: Adi\nKo: T8 ||").querySelector(".cn-kriya")!.textContent).toBe("👏  2  3  4  👏  ✋  👏  ✋");
    expect(render("tala: Adi\nS R G").querySelector(".cn-kriya")).toBeNull();
    expect(render("tala: Nosuch\nKo: T8").querySelector(".cn-kriya")).toBeNull();
  });

  it("has a button bar only when a row holds a sounding or unknown cell", () => {
    const headerOnly = render("taal: Teentaal\nraga: Yaman", "hindustani");
    expect([headerOnly.querySelector(".cn-btns"), headerOnly.querySelector(".cn-grid")!.childElementCount]).toEqual([null, 0]);
    expect(render(", , ,").querySelector(".cn-btns")).toBeNull();
    expect(texts(render("X").querySelector(".cn-btns")!, ".cn-btn")).toEqual(["⎙ Print/PDF"]);
  });
});

describe("rows", () => {
  it("draws one cn-sw per sounding cell, holds as cn-dur, bars in every line", () => {
    const block = render("raga: Mohanam\nS+~ , ( R1 ( G ; ) ) | X || d\nSa: sa _ ri ga\nMe: the_god");
    const sw = [...block.querySelectorAll(".cn-sw")];
    expect(sw.map((s) => s.className)).toEqual([
      "cn-sw cn-tara cn-tara2 cn-gamaka",
      "cn-sw cn-tara cn-bad cn-s1",
      "cn-sw cn-tara cn-s2",
      "cn-sw cn-bad",
      "cn-sw",
    ]);
    expect(sw.map((s) => s.textContent)).toEqual(["S", "R1", "G", "X", "D"]);
    expect(texts(block, ".cn-dur")).toEqual([",", ";"]);
    expect(block.querySelector(".cn-dur.cn-s2")).not.toBeNull();
    expect(block.querySelectorAll(".cn-bar")).toHaveLength(6);
    expect(texts(block, ".cn-syl")).toEqual(["sa", "", "ri", "ga", "", "", ""]);
    expect(texts(block, ".cn-mean")[0]).toBe("the god");
    expect(block.querySelector(".cn-row")!.className).toBe("cn-row");
  });

  it("gives octave -3 the two dots below like -2, and a row without lyrics flows", () => {
    const block = render("S--- R--");
    expect([...block.querySelectorAll(".cn-sw")].map((s) => s.className)).toEqual(["cn-sw cn-mandra cn-mandra2", "cn-sw cn-mandra cn-mandra2"]);
    expect(block.querySelector(".cn-row")!.className).toBe("cn-row cn-row-flow");
  });

  it("marks sangati differences against the row before the heading only, and a section forgets", () => {
    const block = render(
      ["S R G M", "sangati:", "Ko: ta ka", "S R~ G M P", "sangati: second", "S R~ G+ M", "section: B", "sangati:", "N D P M"].join("\n"),
    );
    expect(texts(block, ".cn-sangati")).toEqual(["Sangati 1", "second", "Sangati 1"]);
    const rows = [...block.querySelectorAll(".cn-row")].map((r) => [...r.querySelectorAll(".cn-sw")].map((s) => s.classList.contains("cn-diff")));
    expect(rows).toEqual([
      [false, false, false, false],
      [false, true, false, false, false],
      [false, false, true, false],
      [false, false, false, false],
    ]);
  });

  it("keeps markup from the note as text", () => {
    const block = render("kriti: <img src=x onerror=alert(1)>\nsection: <b>P</b>\nS\nSa: <i>sa</i>");
    expect(block.querySelector("img, b, i")).toBeNull();
    expect(texts(block, ".cn-section")).toEqual(["<b>P</b>"]);
    expect(texts(block, ".cn-syl")).toEqual(["<i>sa</i>"]);
  });

  it("draws konnakkol rows with accents, rests and bars", () => {
    const row = render("Ko: T3 - | dhim ||").querySelector(".cn-konnakkol")!;
    expect(row.firstElementChild!.textContent).toBe("▶");
    expect([...row.querySelectorAll("span")].map((s) => [s.className, s.textContent])).toEqual([
      ["cn-sollu cn-sollu-acc", "Ta"],
      ["cn-sollu", "Ki"],
      ["cn-sollu", "Ta"],
      ["cn-sollu", "·"],
      ["cn-bar", ""],
      ["cn-sollu", "dhim"],
      ["cn-bar cn-dbar", ""],
    ]);
  });
});

describe("Western names", () => {
  it.each([
    ["western: yes\nsruti: E4", "E F♯ G♯", "Sa = E4"],
    ["western: on\nsruti: C#4", "C♯ D♯ F", "Sa = C#4"],
    ["western: abs\nsruti: 440", "A B C♯", "Sa = 440"],
    ["western: yes", "C D E", "Sa unknown → C"],
    ["western: relative\nsruti: E4", "C D E", "Sa = C (relative)"],
  ])("%j", (head, names, sa) => {
    const block = render(`${head}\nS R G ,`);
    expect(texts(block, ".cn-west").join(" ").trim()).toBe(names);
    expect(block.querySelector(".cn-west-note")!.textContent).toContain(` · ${sa} — derived from swaras`);
  });

  it("names Hindustani komal and tivra by their letters, and off values show no line", () => {
    expect(texts(render("western: yes\nr M N-", "hindustani"), ".cn-west")).toEqual(["C♯", "F♯", "B"]);
    for (const off of ["off", "0", ""]) expect(render(`western: ${off}\nS`).querySelector(".cn-western, .cn-west-note")).toBeNull();
  });
});

describe("advisories", () => {
  it("count notes in the head and list the messages", () => {
    expect(render("X").querySelector(".cn-warn-head")!.textContent).toBe("⚠ 1 advisory note");
    const many = render("X Y Z");
    expect(many.querySelector(".cn-warn-head")!.textContent).toBe("⚠ 3 advisory notes");
    expect(texts(many, ".cn-warn li")).toEqual(['Unknown swara "X"', 'Unknown swara "Y"', 'Unknown swara "Z"']);
    expect(render("S").querySelector(".cn-warn")).toBeNull();
  });
});
