import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { parseScore } from "../../src/plugins/carnatic/notation/parse";
import { buildScoreSvg, pngScale, svgText } from "../../src/plugins/carnatic/exports/typeset";

/** The SVG through xmllint: it must be a well-formed XML document. */
function wellFormed(svg: string): void {
  execFileSync("xmllint", ["--noout", "-"], { input: svg, stdio: ["pipe", "pipe", "pipe"] });
}

const size = (svg: string) => {
  const m = /^<svg [^>]*width="([\d.]+)" height="([\d.]+)" viewBox="0 0 ([\d.]+) ([\d.]+)"/.exec(svg)!;
  return { w: Number(m[1]), h: Number(m[2]), vw: Number(m[3]), vh: Number(m[4]) };
};

/** Every element of a kind with its attributes, in document order. */
function elements(svg: string, tag: string): Record<string, string>[] {
  return [...svg.matchAll(new RegExp(`<${tag} ([^>]*?)/?>`, "g"))].map((m) =>
    Object.fromEntries([...m[1]!.matchAll(/([\w-]+)="([^"]*)"/g)].map((a) => [a[1]!, a[2]!])),
  );
}

const texts = (svg: string) => [...svg.matchAll(/<text ([^>]*)>([^<]*)<\/text>/g)].map((m) => ({ attrs: m[1]!, text: m[2]! }));

describe("buildScoreSvg", () => {
  it("gives an empty block a 340 × 60 white page and nothing else", () => {
    const svg = buildScoreSvg(parseScore(""));
    wellFormed(svg);
    expect(size(svg)).toEqual({ w: 340, h: 60, vw: 340, vh: 60 });
    expect(svg).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" width="340" height="60" viewBox="0 0 340 60" font-family="ui-sans-serif,system-ui,sans-serif"><rect width="340" height="60" fill="#ffffff"/></svg>',
    );
  });

  it("writes the title line and starts the first item below it, or at 32 without one", () => {
    const titled = buildScoreSvg(parseScore("kriti: Sri\nraga: Mohanam\ntala: Adi\ntempo: 80\ncomposer: X\nprovenance: ai-generated-draft\nS"));
    wellFormed(titled);
    const [title, swara] = texts(titled);
    expect(title!.text).toBe("Sri  ·  Raga Mohanam  ·  Tala Adi  ·  80 bpm  ·  X  ·  ⚠ AI draft — not the traditional tune");
    expect(title!.attrs).toContain('y="32"');
    expect(swara!.attrs).toContain('y="60"');
    expect(texts(buildScoreSvg(parseScore("tempo: fast\nS")))[0]!.attrs).toContain('y="32"');
  });

  it("spaces rows with lyrics taller, even when every syllable is held, and draws dots, speed lines and gamakas", () => {
    const svg = buildScoreSvg(parseScore("Sw: S+ ( R G ) ( ( M ) ) P~ N-- ,\nSa: _ _ _ _ _ _ _\n\nS"));
    wellFormed(svg);
    const all = texts(svg);
    expect(all.filter((t) => t.text !== "∿").map((t) => /y="([\d.]+)"/.exec(t.attrs)![1])).toEqual(["32", "32", "32", "32", "32", "32", "32", "73"]);
    expect(elements(svg, "circle").map((c) => [c.cx, c.cy])).toEqual([["44", "17"], ["204", "37"], ["209", "37"]]);
    const speed = elements(svg, "line").filter((l) => l.stroke === "#111");
    expect(speed.map((l) => [l.x1, l.y1])).toEqual([["64", "35"], ["96", "35"], ["128", "35"], ["128", "37"]]);
    expect(all.find((t) => t.text === "∿")!.attrs).toContain('x="181" y="21"');
  });

  it("draws the treble staff with ledger lines, sharps and the top space, as long as the widest row so far", () => {
    const svg = buildScoreSvg(parseScore("western: on\nsruti: C4\nKo: Ta Ka Dhi Mi Ta Ka Dhi Mi Ta Ka\nS P G3+ R1"));
    wellFormed(svg);
    const heads = elements(svg, "ellipse");
    // The swara row's baseline is 66 (konnakkol row 32 + 34); its staff's top line is 66 + 34 + 4.
    const top = 104;
    const bottom = top + 28;
    expect(heads.map((e) => Number(e.cy))).toEqual([bottom + 7, bottom - 7, top + 3.5, bottom + 7]);
    const ledgers = elements(svg, "line").filter((l) => Number(l.x2) - Number(l.x1) === 14);
    expect(ledgers.map((l) => [l.x1, l.y1])).toEqual([["37", String(bottom + 7)], ["133", String(bottom + 7)]]);
    expect(texts(svg).filter((t) => t.text === "♯").map((t) => t.attrs)).toEqual(['x="127" y="143" font-size="12" fill="#111"']);
    const staffLines = elements(svg, "line").filter((l) => l.y1 === String(top));
    expect(staffLines[0]!.x2).toBe(String(28 + 10 * 32));
    expect(size(svg).h).toBe(top + 46 + 28);
  });

  it("escapes note text once and drops characters an XML document cannot hold", () => {
    const svg = buildScoreSvg(parseScore("kriti: A&B <c> &lt;\u0001\uFFFE\uD800x\nS"));
    wellFormed(svg);
    expect(texts(svg)[0]!.text).toBe("A&amp;B &lt;c&gt; &amp;lt;x");
    expect(svgText("a\uD83C\uDFB5b\uDC00")).toBe("a\uD83C\uDFB5b");
  });
});

describe("PNG size", () => {
  it.each([
    [400, 200, 2],
    [8192, 100, 2],
    [340, 20000, 16384 / 20000],
    [30000, 100, 16384 / 30000],
  ])("a %s × %s picture is drawn at scale %s", (w, h, s) => {
    expect(pngScale(w, h)).toBeCloseTo(s, 12);
    expect(Math.round(pngScale(w, h) * Math.max(w, h))).toBeLessThanOrEqual(16384);
  });
});
