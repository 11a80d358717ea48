import { describe, expect, it } from "vitest";
import { Text } from "@codemirror/state";
import { markdownLanguage } from "@codemirror/lang-markdown";
import { concealedRanges, selectedLines, type Span } from "../../src/editor/conceal";
import { codeLineStarts } from "../../src/editor/code-lines";

/** The text as it reads with the concealed ranges removed, for a caret at `caret` (none: -1). */
function concealed(source: string, caret = -1, visible?: Span[]): string {
  const doc = Text.of(source.split("\n"));
  const tree = markdownLanguage.parser.parse(source);
  const selection = caret < 0 ? [] : [{ from: caret, to: caret }];
  const spans = concealedRanges(tree, doc, visible ?? [{ from: 0, to: doc.length }], selection);
  let out = "";
  let at = 0;
  for (const span of spans) {
    expect(span.from).toBeGreaterThanOrEqual(at);
    out += source.slice(at, span.from);
    at = span.to;
  }
  return out + source.slice(at);
}

describe("concealedRanges", () => {
  it.each([
    ["heading marks with one space", "## Title", "Title"],
    ["a heading without text", "#", ""],
    ["emphasis and strong", "a *b* **c** _d_", "a b c d"],
    ["strikethrough", "~~gone~~ x", "gone x"],
    ["inline code backticks", "run `ls -l` now", "run ls -l now"],
    ["a link's brackets and target", "see [docs](https://x.org/a) here", "see docs here"],
    ["a link with a title", '[a](u "t")', "a"],
    ["a link with emphasis inside", "[*b*](u)", "b"],
    ["a shortcut reference link", "[ref]\n\n[ref]: https://x", "ref\n\n[ref]: https://x"],
    ["fence lines of code blocks stay", "```js\nlet a = `x`;\n```", "```js\nlet a = `x`;\n```"],
    ["an image stays", "![alt](p.png)", "![alt](p.png)"],
    ["setext underlines stay", "Title\n===", "Title\n==="],
    ["multi-byte text around marks", "é **ö😀** x", "é ö😀 x"],
  ])("hides %s", (_, source, expected) => {
    expect(concealed(source)).toBe(expected);
  });

  it("shows every mark on lines that hold the caret, and only there", () => {
    const source = "# One\n**two** [l](u)\n# Three";
    expect(concealed(source, 0)).toBe("# One\ntwo l\nThree");
    expect(concealed(source, source.indexOf("two"))).toBe("One\n**two** [l](u)\nThree");
    expect(concealed(source, source.length)).toBe("One\ntwo l\n# Three");
  });

  it("keeps marks on every line a selection spans", () => {
    const source = "# a\n# b\n# c\n# d";
    const doc = Text.of(source.split("\n"));
    expect([...selectedLines(doc, [{ from: 2, to: 9 }])]).toEqual([1, 2, 3]);
    const tree = markdownLanguage.parser.parse(source);
    const spans = concealedRanges(tree, doc, [{ from: 0, to: doc.length }], [{ from: 2, to: 9 }]);
    expect(spans).toEqual([{ from: 12, to: 14 }]);
  });

  it("never hides a line break (a link target on the next line)", () => {
    expect(concealed("[a](\nhttps://x)")).toBe("a](\nhttps://x)");
  });

  it("looks only at the visible ranges and lists a mark at their seam once", () => {
    const source = "*a*\n\n*b*\n\n*c*";
    expect(concealed(source, -1, [{ from: 0, to: 3 }])).toBe("a\n\n*b*\n\n*c*");
    expect(concealed(source, -1, [{ from: 0, to: 2 }, { from: 1, to: 3 }])).toBe("a\n\n*b*\n\n*c*");
  });
});

describe("codeLineStarts", () => {
  const starts = (source: string, visible?: Span[]) => {
    const doc = Text.of(source.split("\n"));
    const lines = codeLineStarts(markdownLanguage.parser.parse(source), doc, visible ?? [{ from: 0, to: doc.length }]);
    return lines.map((at) => doc.lineAt(at).number);
  };

  it("lists every line of fenced and indented code blocks once, and nothing else", () => {
    const source = "text\n```js\nlet a;\n\nlet b;\n```\npara\n\n    indented\n    more\n\n`inline`";
    expect(starts(source)).toEqual([2, 3, 4, 5, 6, 9, 10]);
    expect(starts(source, [{ from: 0, to: 12 }, { from: 12, to: source.indexOf("para") }])).toEqual([2, 3, 4, 5, 6]);
  });

  it("includes an unclosed fence up to the end of the text", () => {
    expect(starts("a\n\n```\ncode\nmore")).toEqual([3, 4, 5]);
  });
});
