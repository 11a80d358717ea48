// @vitest-environment jsdom
import { EditorState } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { describe, expect, it, vi } from "vitest";
import { findBadSwaras, newBlockOffset, parseScore, type Score } from "../../src/plugins/carnatic/notation";
import { blockButton, konnakkolPlayer, setBlockControl } from "../../src/plugins/carnatic/views/controls";
import { generator } from "./seeded-random";
import { NotationGridWidget, badSwaraMarks, inlineGridStats, inlineGridWidgets, patchChildren } from "../../src/plugins/carnatic/views/editor-fields";

const marked = (text: string) => findBadSwaras(text).map(({ from, to, msg }) => [text.slice(from, to), msg]);

describe("bad-swara marks", () => {
  it("marks swaras outside the raga from its header line on, and unknown tokens whole", () => {
    const text = "intro R1\n```carnatic\nS R1 M\nraga: Mohanam\nS R1 G  // R1 in a comment\nR1xx Sxx xyz S, ;\n```\nR1\n";
    expect(marked(text)).toEqual([
      ["R1", "R1 not in Mohanam (uses R2)"],
      ["R1", "R1 not in Mohanam (uses R2)"],
      ["xyz", 'Unknown swara "XYZ"'],
    ]);
    const first = findBadSwaras(text)[0]!;
    expect(text.slice(0, first.from)).toBe("intro R1\n```carnatic\nS R1 M\nraga: Mohanam\nS ");
  });

  it("skips header, labelled and meaning lines, and marks the whole match with its suffixes", () => {
    const text = "```carnatic\nraga: Mohanam\nwestern: relative\nautooctave: on\nMe: dance\nSa: ma\nKo(3): Ma Ri\nsection: Ma\nSw: M+~2 (N2)\n```";
    expect(marked(text)).toEqual([
      ["M+~2", "M not in Mohanam"],
      ["N2", "N2 not in Mohanam"],
    ]);
  });

  it.each([
    ["```Carnatic\nM3\n```", [["M3", 'Unknown swara "M3"']]],
    ["```carnatic x\nM3\n```", []],
    ["```hindustani\nM3\n```", []],
    ["```carnatic\nraga: Mohanam\n```\n```carnatic\nR1\n```", []],
    ["```carnatic\nM3", [["M3", 'Unknown swara "M3"']]],
  ])("fence rule: %j", (text, expected) => expect(marked(text)).toEqual(expected));
});

describe("where a new block goes", () => {
  // Each case: where the caret stands, and where a new block then goes.
  const text = "intro\n```carnatic\nS R\n```\nmid\n```python\nx\n```\n```hindustani\nS r\n```\nend";
  const place = (at: number) => newBlockOffset(text.split("\n"), at);
  const after = (fence: string) => text.indexOf(fence) + fence.length;
  it.each([
    ["before a block", 3, 3],
    ["at the start of its opening fence", text.indexOf("```carnatic"), text.indexOf("```carnatic")],
    ["on its opening fence", text.indexOf("```carnatic") + 5, after("```carnatic\nS R\n```")],
    ["inside it", text.indexOf("S R") + 1, after("```carnatic\nS R\n```")],
    ["on its closing fence", after("S R\n``"), after("```carnatic\nS R\n```")],
    ["right after it", after("S R\n```"), after("S R\n```")],
    ["inside other code", text.indexOf("x"), text.indexOf("x")],
    ["inside a Hindustani block", text.indexOf("S r"), after("S r\n```")],
    ["after every block", text.length, text.length],
  ])("%s", (_, caret, expected) => expect(place(caret)).toBe(expected));

  it("goes before a block left open, which would take in what follows", () => {
    const open = "a\n```carnatic\nS R G";
    expect(newBlockOffset(open.split("\n"), open.length)).toBe(2);
  });
});

describe("editor fields", () => {
  const NOTE = "# n\n```carnatic\nraga: Mohanam\nS R1\n```\ntext\n```HINDUSTANI\nS r\n```\n```carnatic\nS";

  const shown = (state: EditorState) => {
    const out: string[] = [];
    for (const field of [badSwaraMarks, inlineGridWidgets]) {
      state.field(field).between(0, state.doc.length, (from, to, deco) => {
        const widget = deco.spec.widget as NotationGridWidget | undefined;
        out.push(`${from}-${to}:${widget ? `${widget.system}/${widget.source}` : deco.spec.attributes.title}`);
      });
    }
    return out;
  };

  const widgets = (state: EditorState) => {
    const out: { at: number; widget: NotationGridWidget }[] = [];
    state.field(inlineGridWidgets).between(0, state.doc.length, (from, _to, deco) => {
      out.push({ at: from, widget: deco.spec.widget as NotationGridWidget });
    });
    return out;
  };

  it("put a grid after each closed block's closing fence and marks on the Carnatic rows", () => {
    const state = EditorState.create({ doc: NOTE, extensions: [badSwaraMarks, inlineGridWidgets] });
    const found = widgets(state);
    expect(found.map((w) => [NOTE.slice(0, w.at).split("\n").at(-1), w.widget.system, w.widget.source])).toEqual([
      ["```", "carnatic", "raga: Mohanam\nS R1"],
      ["```", "hindustani", "S r"],
    ]);
    const marks: string[] = [];
    state.field(badSwaraMarks).between(0, state.doc.length, (from, to, deco) => {
      marks.push(`${state.sliceDoc(from, to)}:${deco.spec.attributes.title}:${deco.spec.class}`);
    });
    expect(marks).toEqual(["R1:R1 not in Mohanam (uses R2):cm-cn-bad"]);
  });

  it("give the marks of a whole-text scan after edits that reuse unchanged blocks", () => {
    let state = EditorState.create({ doc: NOTE.repeat(3), extensions: [badSwaraMarks] });
    for (const [from, insert] of [[NOTE.indexOf("S R1") + 2, "X "], [0, "```carnatic\nR1\n```\n"], [NOTE.length + 5, "raga: Mohanam\nR3 "]] as const) {
      state = state.update({ changes: { from, insert } }).state;
      const shown: [number, number, string][] = [];
      state.field(badSwaraMarks).between(0, state.doc.length, (a, b, deco) => void shown.push([a, b, deco.spec.attributes.title]));
      expect(shown).toEqual(findBadSwaras(state.doc.toString()).map((f) => [f.from, f.to, f.msg]));
    }
  });

  it("show what a fresh scan shows after edits in prose, at fences and in blocks", () => {
    let state = EditorState.create({ doc: NOTE, extensions: [badSwaraMarks, inlineGridWidgets] });
    const at = (text: string) => state.doc.toString().indexOf(text);
    const edits: [string, () => { from: number; to?: number; insert?: string }][] = [
      ["typing in prose", () => ({ from: at("text") + 2, insert: "R1 " })],
      ["typing at the note's start", () => ({ from: 0, insert: "R1\n" })],
      ["a row in a block", () => ({ from: at("S R1") + 2, insert: "R3 " })],
      ["a line joined to a closing fence", () => ({ from: at("\n```\nte"), to: at("\n```\nte") + 1 })],
      ["the line break put back", () => ({ from: at("R1```") + 2, insert: "\n" })],
      ["a new block typed in prose", () => ({ from: at("teR1"), insert: "```carnatic\nR1\n```\n" })],
      ["the block left open at the end closed", () => ({ from: state.doc.length, insert: " R1\n```" })],
      ["a closing fence deleted", () => ({ from: at("S r\n```") + 3, to: at("S r\n```") + 7 })],
      ["text after the last fence", () => ({ from: state.doc.length, insert: "\nR1 S" })],
    ];
    for (const [name, edit] of edits) {
      state = state.update({ changes: edit() }).state;
      const fresh = EditorState.create({ doc: state.doc, extensions: [badSwaraMarks, inlineGridWidgets] });
      expect(shown(state), name).toEqual(shown(fresh));
    }
  });

  it("show what a fresh scan shows while typing inside one block, and keep the other blocks' widgets", () => {
    const rnd = generator(21);
    const pieces = ["R1", "S ", "x", "\n", "raga: Todi\n", "raga: Mohanam", " | ", "Sw: ", "N2", "M3 ", "\n\n", "// R1", ""];
    let state = EditorState.create({ doc: NOTE.repeat(2), extensions: [badSwaraMarks, inlineGridWidgets] });
    for (let i = 0; i < 300; i++) {
      // A place inside a block's inner lines: after the line that opens it, before the line that closes it.
      const lines = state.doc.toString().split("\n");
      const inner: [number, number][] = [];
      let offset = 0;
      let open = false;
      for (const line of lines) {
        if (line.startsWith("```")) open = !open;
        else if (open) inner.push([offset, offset + line.length]);
        offset += line.length + 1;
      }
      const [start, end] = inner[rnd.int(inner.length)]!;
      const from = start + rnd.int(end - start + 1);
      const to = rnd.int(3) === 0 ? Math.min(end, from + rnd.int(4)) : from;
      const before = widgets(state);
      state = state.update({ changes: { from, to, insert: rnd.pick(pieces) } }).state;
      const fresh = EditorState.create({ doc: state.doc, extensions: [badSwaraMarks, inlineGridWidgets] });
      expect(shown(state), `edit ${i}`).toEqual(shown(fresh));
      const kept = widgets(state).filter(({ widget }) => before.some((b) => b.widget === widget));
      expect(kept.length, `edit ${i}`).toBeGreaterThanOrEqual(widgets(state).length - 1);
    }
  });

  it("keep an unchanged block's widget equal after an edit elsewhere", () => {
    const state = EditorState.create({ doc: NOTE, extensions: [inlineGridWidgets] });
    const next = state.update({ changes: { from: NOTE.indexOf("S r"), insert: "P " } }).state;
    const [a, b] = [widgets(state), widgets(next)];
    expect(a[0]!.widget.eq(b[0]!.widget)).toBe(true);
    expect(a[1]!.widget.eq(b[1]!.widget)).toBe(false);
  });

  it("a redrawn widget keeps the unchanged parts of its grid and its bar, a frame later", async () => {
    const used: [Score, HTMLElement][] = [];
    setBlockControl("typeset", (target) => blockButton("probe", () => used.push([target.score, target.block])));
    const before = "tala: Adi\nS R G M\nKo: T4\nP D N S";
    const dom = new NotationGridWidget(before, "carnatic").toDOM();
    const [header, , bar, grid] = [...dom.children];
    const rows = [...grid!.children];
    const cells = [...rows[2]!.querySelectorAll(".cn-sw")];
    const view = { requestMeasure: vi.fn() } as unknown as EditorView;
    // The patch reads no layout: the editor measures the grid in its own phase.
    dom.getBoundingClientRect = vi.fn(() => ({ height: 100 }) as DOMRect);
    const [drawn, patched] = [inlineGridStats.drawn, inlineGridStats.patched];
    const skipped = new NotationGridWidget(before.replace("P D", "P Y"), "carnatic");
    const next = new NotationGridWidget(before.replace("P D", "P X"), "carnatic");
    expect(skipped.updateDOM(dom, view)).toBe(true);
    expect(next.updateDOM(dom, view)).toBe(true);
    expect(dom.querySelector(".cn-bad")).toBeNull();
    await vi.waitFor(() => expect(view.requestMeasure).toHaveBeenCalledTimes(1));
    // The two keys before the frame make one patch, of the newer text.
    expect([inlineGridStats.drawn - drawn, inlineGridStats.patched - patched]).toEqual([1, 1]);
    expect(dom.isEqualNode(next.toDOM())).toBe(true);
    expect(dom.firstElementChild).toBe(header);
    expect(dom.querySelector(".cn-btns")).toBe(bar);
    // The konnakkol row, unchanged, is kept; the edited row keeps all but its changed cell.
    expect([...dom.querySelector(".cn-grid")!.children].map((row, i) => row === rows[i])).toEqual([true, true, true]);
    expect([...rows[2]!.querySelectorAll(".cn-sw")].map((cell, i) => cell === cells[i])).toEqual([true, false, true, true]);
    // The kept bar acts on the newest text and on the grid on the page.
    [...bar!.querySelectorAll("button")].find((b) => b.textContent === "probe")!.click();
    expect(used).toEqual([[parseScore(next.source, "carnatic"), dom]]);
    expect(used[0]![1]).toBe(dom);
    // Each patch asks the editor to measure once, in its own phase, having read no layout itself.
    const same = new NotationGridWidget(before.replace("P D", "P Z"), "carnatic");
    expect(same.updateDOM(dom, view)).toBe(true);
    await vi.waitFor(() => expect(dom.isEqualNode(same.toDOM())).toBe(true));
    expect(view.requestMeasure).toHaveBeenCalledTimes(2);
    expect(dom.getBoundingClientRect).not.toHaveBeenCalled();
    expect(new NotationGridWidget("S", "carnatic").updateDOM(document.createElement("div"), view)).toBe(false);
  });

  it("a kept konnakkol row plays what the newest text says, and a changed one is taken new", async () => {
    const played: unknown[][] = [];
    konnakkolPlayer.play = (...args) => played.push(args);
    const view = { requestMeasure: vi.fn() } as unknown as EditorView;
    const dom = new NotationGridWidget("tempo: 80\ngati: 4\nKo: T4", "carnatic").toDOM();
    const row = dom.querySelector(".cn-konnakkol")!;
    const redrawn = async (source: string) => {
      const widget = new NotationGridWidget(source, "carnatic");
      widget.updateDOM(dom, view);
      await vi.waitFor(() => expect(dom.isEqualNode(widget.toDOM())).toBe(true));
      dom.querySelector<HTMLButtonElement>(".cn-konnakkol .cn-kb")!.click();
      const score = parseScore(source, "carnatic");
      const item = score.items.find((i) => i.kind === "konnakkol")!;
      return [item.kind === "konnakkol" && item.sollus, score.meta];
    };
    const faster = await redrawn("tempo: 120\ngati: 3\nKo: T4");
    expect(dom.querySelector(".cn-konnakkol")).toBe(row);
    expect(played.pop()).toEqual([...faster, 3]);
    const longer = await redrawn("tempo: 120\ngati: 3\nKo: T8");
    expect(dom.querySelector(".cn-konnakkol")).not.toBe(row);
    expect(played.pop()).toEqual([...longer, 3]);
    konnakkolPlayer.play = null;
  });

  it("a redrawn grid keeps its bar where the parts before it change, and makes it anew when a control was added", async () => {
    const used: Score[] = [];
    const view = { requestMeasure: vi.fn() } as unknown as EditorView;
    const dom = new NotationGridWidget("Ko: T4\nS R G", "carnatic").toDOM();
    const redrawn = async (source: string) => {
      const widget = new NotationGridWidget(source, "carnatic");
      widget.updateDOM(dom, view);
      await vi.waitFor(() => expect(dom.isEqualNode(widget.toDOM())).toBe(true));
      return { bar: dom.querySelector(":scope > .cn-btns")!, score: parseScore(source, "carnatic") };
    };
    const bar = dom.querySelector(":scope > .cn-btns")!;
    // A header and a tala line come before the bar: the bar is still the one the grid was drawn with.
    const withTala = await redrawn("tala: Adi\nKo: T4\nS R G");
    expect(dom.querySelector(".cn-kriya")).not.toBeNull();
    expect(withTala.bar).toBe(bar);
    expect(dom.querySelectorAll(".cn-btns")).toHaveLength(1);
    setBlockControl("sahitya", (target) => blockButton("added", () => used.push(target.score)));
    const withProbe = await redrawn("tala: Adi\nKo: T4\nS R G M");
    expect(withProbe.bar).not.toBe(bar);
    [...withProbe.bar.querySelectorAll("button")].find((b) => b.textContent === "added")!.click();
    expect(used).toEqual([withProbe.score]);
    const later = await redrawn("tala: Adi\nS R G M P");
    expect(later.bar).toBe(withProbe.bar);
    [...later.bar.querySelectorAll("button")].find((b) => b.textContent === "added")!.click();
    expect(used).toEqual([withProbe.score, later.score]);
  });

  it("a patched grid equals the grid drawn afresh, whatever the two texts", () => {
    const rnd = generator(6);
    const lines = ["raga: Mohanam", "raga: Todi", "tala: Adi", "kriti: K", "western: yes", "section: P", "sangati: 1", "Sw: S R G M | P D ||", "S R1 G3 x", "Sa: sa ri ga", "Me: a b", "Ko(4): T8 | T4 T4", "Ko: T4", "( S+ N ) D , ;", "", "// c"];
    const text = () => Array.from({ length: 1 + rnd.int(8) }, () => rnd.pick(lines)).join("\n");
    const draw = (source: string) => new NotationGridWidget(source, "carnatic").toDOM();
    for (let i = 0; i < 200; i++) {
      const [a, b] = [text(), text()];
      const dom = draw(a);
      patchChildren(dom, draw(b));
      expect(dom.isEqualNode(draw(b)), `${JSON.stringify(a)} → ${JSON.stringify(b)}`).toBe(true);
    }
  });

  it("a grid patched again and again equals the grid drawn afresh, whatever the texts", () => {
    const rnd = generator(9);
    const lines = ["raga: Mohanam", "raga: Todi", "tala: Adi", "kriti: K", "western: yes", "section: P", "sangati: 1", "Sw: S R G M | P D ||", "S R1 G3 x", "S R G M | P D ||", "Sa: sa ri ga", "Me: a b", "Ko(4): T8 | T4 T4", "( S+ N ) D , ;", ""];
    const text = () => Array.from({ length: 1 + rnd.int(8) }, () => rnd.pick(lines)).join("\n");
    const view = { requestMeasure: vi.fn() } as unknown as EditorView;
    let source = text();
    const dom = new NotationGridWidget(source, "carnatic").toDOM();
    for (let i = 0; i < 300; i++) {
      // Mostly one line changed, as typing does; now and then a whole new text.
      const rows = source.split("\n");
      if (rnd.int(5) === 0) source = text();
      else {
        rows[rnd.int(rows.length)] = rnd.pick(lines);
        source = rows.join("\n");
      }
      const widget = new NotationGridWidget(source, "carnatic");
      widget.updateDOM(dom, view);
      // A click on the grid brings it to its newest text at once.
      dom.click();
      expect(dom.isEqualNode(widget.toDOM()), `step ${i}: ${JSON.stringify(source)}`).toBe(true);
    }
  });

  it("a click on a grid waiting for its patch acts on the newest text, even on a part that the patch takes out", () => {
    const used: Score[] = [];
    const played: unknown[] = [];
    setBlockControl("transform", (target) => blockButton("newest", () => used.push(target.score)));
    konnakkolPlayer.play = (sollus) => played.push(sollus.length);
    const view = { requestMeasure: vi.fn() } as unknown as EditorView;
    const dom = new NotationGridWidget("Ko: T4\nS R G", "carnatic").toDOM();
    const button = (text: string) => [...dom.querySelectorAll("button")].find((b) => b.textContent === text)!;
    new NotationGridWidget("Ko: T4\nS R G M", "carnatic").updateDOM(dom, view);
    button("newest").click();
    expect(used).toEqual([parseScore("Ko: T4\nS R G M", "carnatic")]);
    const oldRow = dom.querySelector(".cn-konnakkol")!;
    new NotationGridWidget("Ko: T4 T4 T4\nS R G M", "carnatic").updateDOM(dom, view);
    oldRow.querySelector<HTMLButtonElement>(".cn-kb")!.click();
    expect(dom.querySelector(".cn-konnakkol")).not.toBe(oldRow);
    expect(played).toEqual([12]);
    expect(view.requestMeasure).toHaveBeenCalledTimes(2);
    konnakkolPlayer.play = null;
  });

  it("a grid taken off the page before its patch runs is left as it was", async () => {
    const view = { requestMeasure: vi.fn() } as unknown as EditorView;
    const gone = new NotationGridWidget("S R G", "carnatic");
    const goneDom = gone.toDOM();
    const drawn = goneDom.cloneNode(true);
    const staying = new NotationGridWidget("P D N", "carnatic").toDOM();
    new NotationGridWidget("S R G M", "carnatic").updateDOM(goneDom, view);
    const next = new NotationGridWidget("P D N S", "carnatic");
    next.updateDOM(staying, view);
    gone.destroy(goneDom);
    // The grid that stays is patched in the same turn as the other would have been.
    await vi.waitFor(() => expect(staying.isEqualNode(next.toDOM())).toBe(true));
    expect(goneDom.isEqualNode(drawn)).toBe(true);
    expect(view.requestMeasure).toHaveBeenCalledTimes(1);
  });

  it("a widget draws its block as an inline grid", () => {
    const dom = new NotationGridWidget("S R G", "carnatic").toDOM();
    expect(dom.className).toBe("cn-block cn-inline");
    expect(dom.querySelectorAll(".cn-sw")).toHaveLength(3);
  });
});
