import { describe, expect, it } from "vitest";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { LanguageDescription } from "@codemirror/language";
import { Tree, TreeFragment, type Parser } from "@lezer/common";
import { SectionedParser, boundaryAfter, startsSection } from "../../src/editor/sectioned-parser";

const javascript = LanguageDescription.matchLanguageName(languages, "js")!;
await javascript.load();
const plain = markdownLanguage.parser;
const withCode = markdown({ base: markdownLanguage, codeLanguages: [javascript] }).language.parser;

/** Every node, nested code included, with its place: two trees that print the same hold the same nodes. */
function print(tree: Tree): string {
  const out: string[] = [];
  tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
  return out.join("\n");
}

function parseAll(parser: Parser, text: string, fragments: readonly TreeFragment[] = [], stopAt?: number): Tree {
  const parse = parser.startParse(text, fragments);
  if (stopAt !== undefined) parse.stopAt(stopAt);
  for (;;) {
    const tree = parse.advance();
    if (tree) return tree;
  }
}

/**
 * A partial tree, made as the editor makes one: a parse told from the start to stop at `at` (the end
 * of the view), or, without `at`, advanced `steps` times and then stopped where it got to.
 */
function stopPartWay(parser: Parser, text: string, fragments: readonly TreeFragment[], steps: number, at?: number): Tree {
  const parse = parser.startParse(text, fragments);
  if (at !== undefined) {
    parse.stopAt(at);
  } else {
    for (let i = 0; i < steps; i++) {
      const tree = parse.advance();
      if (tree) return tree;
    }
    parse.stopAt(parse.parsedPos);
  }
  for (;;) {
    const tree = parse.advance();
    if (tree) return tree;
  }
}

/** A tiny deterministic generator, so a failing case can be replayed from its seed. */
function random(seed: number) {
  let s = seed >>> 0 || 1;
  const next = () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 2 ** 32);
  return { next, pick: <T>(items: readonly T[]) => items[Math.floor(next() * items.length)]! };
}

// Lines that open, close or continue every kind of block that could run across a heading.
const LINES = [
  "", "", "", "  ", "# Title", "## Sub *em*", "###### Six", "#NoSpace", "  # indented heading", "#",
  "Paragraph *em* **strong** `code` [link](#title)", "continued text",
  "- item", "  continued item", "1. ordered", "> quote", "> # quoted heading",
  "```js", "```", "~~~", "const x = 1;", "    indented code",
  "<script>", "</script>", "<!-- comment", "-->", "<div>", "<?php", "?>",
  "| a | b |", "|---|---|", "| 1 | 2 |", "---", "===", "Setext", "[ref]: /url", "$$", "x^2",
];

function randomNote(rand: ReturnType<typeof random>, lines: number): string {
  return Array.from({ length: lines }, () => rand.pick(LINES)).join("\n") + (rand.next() < 0.5 ? "\n" : "");
}

const inputOf = (text: string) => ({ length: text.length, lineChunks: false, chunk: (p: number) => text.slice(p), read: (f: number, t: number) => text.slice(f, t) });

describe("section boundaries", () => {
  const at = (text: string) => [...text.matchAll(/\^/g)].map((m, i) => m.index! - i);
  const clean = (text: string) => text.replaceAll("^", "");
  it.each([
    ["a heading after a blank line", "Text\n\n^# One\n\n^## Two\n"],
    ["a blank line of spaces", "Text\n \t\n^# One\n"],
    ["the note's first line is blank", "\n^# One\n"],
    ["no blank line before", "Text\n# One\n"],
    ["an indented heading", "Text\n\n  # One\n"],
    ["no space after the hashes", "Text\n\n#One\n"],
    ["seven hashes", "Text\n\n####### One\n"],
    ["the very start", "# One\n"],
  ])("%s", (_, marked) => {
    const text = clean(marked);
    const input = inputOf(text);
    const found = [...text].map((_, i) => i).filter((i) => startsSection(input, i));
    expect(found).toEqual(at(marked));
    expect(boundaryAfter(input, 1)).toBe(at(marked)[0] ?? null);
  });

  it("finds a boundary past the end of one read window, and none at or past where it is told to stop", () => {
    const text = "x\n".repeat(20_000) + "\n# Far\n";
    const input = inputOf(text);
    const far = text.indexOf("# Far");
    expect(boundaryAfter(input, 5)).toBe(far);
    expect(boundaryAfter(input, 5, far)).toBe(null);
    expect(boundaryAfter(input, 5, far + 1)).toBe(far);
  });
});

describe("a note parsed in sections", () => {
  it("holds the same nodes as the note parsed whole, and its top level is cut into sections", () => {
    const text = Array.from({ length: 40 }, (_, i) => `## Part ${i}\n\nText *${i}*\n\n\`\`\`js\nlet a${i} = ${i};\n\`\`\`\n`).join("\n");
    const tree = parseAll(new SectionedParser(withCode, 100), text);
    expect(print(tree)).toBe(print(parseAll(withCode, text)));
    expect(tree.type.name).toBe("Document");
    expect(tree.children.length).toBeGreaterThan(10);
    expect(tree.resolve(text.indexOf("let a7")).name).not.toBe("Document");
  });

  it("keeps a fence left open across later headings in one section", () => {
    const text = "# A\n\n```\n\n# Not a heading\n\n# Nor this\n";
    const tree = parseAll(new SectionedParser(plain, 1), text);
    expect(print(tree)).toBe(print(parseAll(plain, text)));
    expect(print(tree)).not.toContain("ATXHeading1 12");
  });

  it.each([
    ["plain", plain, 1],
    ["plain, longer sections", plain, 60],
    ["nested code", withCode, 1],
  ] as const)("matches the whole parse on random notes and after random edits (%s)", (_, inner, length) => {
    const parser = new SectionedParser(inner, length);
    for (let seed = 1; seed <= 60; seed++) {
      const rand = random(seed);
      let text = randomNote(rand, 20 + Math.floor(rand.next() * 120));
      let tree = parseAll(parser, text);
      expect(print(tree), `seed ${seed}`).toBe(print(parseAll(inner, text)));
      for (let edit = 0; edit < 12; edit++) {
        const from = Math.floor(rand.next() * (text.length + 1));
        const to = Math.min(text.length, from + (rand.next() < 0.5 ? 0 : Math.floor(rand.next() * 30)));
        const insert = rand.next() < 0.3 ? "" : rand.pick(["\n", "\n\n", "#", "# ", "a", "```", "\n# H\n", "<!--", "-->", "- ", "    "]);
        const next = text.slice(0, from) + insert + text.slice(to);
        let fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
        if (rand.next() < 0.3) {
          // As the editor does when a keystroke's time is up: stop where the parse got to, take the
          // partial tree, and go on from it later.
          const at = rand.next() < 0.5 ? Math.floor(rand.next() * next.length) : undefined;
          const partial = stopPartWay(parser, next, fragments, Math.floor(rand.next() * 40), at);
          fragments = TreeFragment.addTree(partial, fragments, true);
        }
        tree = parseAll(parser, next, fragments);
        text = next;
        expect(print(tree), `seed ${seed}, edit ${edit}`).toBe(print(parseAll(inner, text)));
      }
    }
  });

  it("stops at a section end past the stop position and resumes from the partial tree", () => {
    const text = Array.from({ length: 30 }, (_, i) => `# H${i}\n\nline ${i}\n`).join("\n");
    const parser = new SectionedParser(plain, 1);
    const stop = text.indexOf("# H10");
    const partial = parseAll(parser, text, [], stop + 2);
    expect(partial.length).toBeGreaterThanOrEqual(stop + 2);
    expect(partial.length).toBeLessThan(text.length);
    const whole = parseAll(parser, text, TreeFragment.addTree(partial, [], true));
    expect(whole.length).toBe(text.length);
    expect(print(whole)).toBe(print(parseAll(plain, text)));
    // The sections before the stop are the partial tree's own, taken again unchanged.
    expect(whole.children[0]).toBe(partial.children[0]);
  });

  it("joins the sections around a whole section taken out, without parsing any again", () => {
    // Each section is longer than the shortest unchanged stretch the fragments keep.
    const body = (word: string) => `${word} `.repeat(60);
    const text = `# A\n\n${body("one")}\n\n# B\n\n${body("two")}\n\n# C\n\n${body("three")}\n`;
    const parser = new SectionedParser(plain, 1);
    const before = parseAll(parser, text);
    const [from, to] = [text.indexOf("# B"), text.indexOf("# C")];
    const after = text.slice(0, from) + text.slice(to);
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(before), [{ fromA: from, toA: to, fromB: from, toB: from }]);
    const tree = parseAll(parser, after, fragments);
    expect(print(tree)).toBe(print(parseAll(plain, after)));
    expect(tree.children).toHaveLength(2);
    expect(tree.children[0]).toBe(before.children[0]);
    expect(tree.children[1]).toBe(before.children[2]);
  });

  it.each([
    ["an HTML block", `<div class="x">\n<span>*x*</span>\n</div>`],
    ["inline HTML", `Some <b>bold</b> and <i>more</i> text.`],
  ])("parses again the nested languages of %s stopped part way", (_, block) => {
    // Told to stop inside the section's last block (as at the end of the view), the base parse
    // still reaches the section's end, but the block's nested HTML parse is cut short.
    const text = `# A\n\n${"text ".repeat(40)}\n\n${block}\n\n# B\n\nmore\n`;
    const parser = new SectionedParser(withCode, 1);
    const partial = stopPartWay(parser, text, [], 0, text.indexOf(block) + 8);
    const whole = parseAll(parser, text, TreeFragment.addTree(partial, [], true));
    expect(print(whole)).toBe(print(parseAll(withCode, text)));
  });

  it("stops soon when told to, in a long note without a boundary, and goes on from the partial tree", () => {
    // Headings with no blank line before them start no section: the whole note is one.
    const text = Array.from({ length: 4000 }, (_, i) => `# Part ${i}\nSome *text* here, line ${i}.`).join("\n") + "\n";
    const parser = new SectionedParser(withCode);
    const parse = parser.startParse(text);
    for (let i = 0; i < 5; i++) expect(parse.advance()).toBe(null);
    parse.stopAt(parse.parsedPos);
    let advances = 1;
    let partial: Tree | null;
    while (!(partial = parse.advance())) advances++;
    expect(advances).toBeLessThan(20);
    expect(partial.length).toBeLessThan(text.length / 10);
    const whole = parseAll(parser, text, TreeFragment.addTree(partial, [], true));
    expect(print(whole)).toBe(print(parseAll(withCode, text)));
  });

  it("cuts the sections after a long stretch without a boundary, also when the first parse was stopped part way", () => {
    const log = "```\n" + "log line 0123456789 abcdefghij\n".repeat(5000) + "```\n";
    const text = log + Array.from({ length: 30 }, (_, i) => `\n## Part ${i}\n\n${"text ".repeat(30)}\n`).join("");
    const parser = new SectionedParser(plain, 200);
    const partial = stopPartWay(parser, text, [], 2);
    const whole = parseAll(parser, text, TreeFragment.addTree(partial, [], true));
    expect(print(whole)).toBe(print(parseAll(plain, text)));
    expect(whole.children.length).toBeGreaterThan(10);
  });

  it("parses an empty note and a note without boundaries", () => {
    for (const text of ["", "just text\nmore\n"]) {
      expect(print(parseAll(new SectionedParser(plain, 1), text))).toBe(print(parseAll(plain, text)));
    }
  });
});
