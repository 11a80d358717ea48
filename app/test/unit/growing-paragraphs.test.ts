import { describe, expect, it } from "vitest";
import { markdownLanguage } from "@codemirror/lang-markdown";
import { TreeFragment, type Tree } from "@lezer/common";
import type { MarkdownParser } from "@lezer/markdown";
import { MIN_KEPT_LENGTH, withGrowingParagraphs } from "../../src/editor/growing-paragraphs";

const plain = markdownLanguage.parser as MarkdownParser;

/** Every node with its place: two trees that print the same hold the same nodes. */
function print(tree: Tree): string {
  const out: string[] = [];
  tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
  return out.join("\n");
}

/** Parses `texts` one after the other, each from the last one's tree, as the editor does while text is added. */
function parseInTurn(parser: MarkdownParser, texts: readonly string[]): string[] {
  let tree: Tree | null = null;
  let before = "";
  return texts.map((text) => {
    let fragments: readonly TreeFragment[] = [];
    if (tree) {
      const common = text.startsWith(before) ? before.length : 0;
      fragments = TreeFragment.applyChanges(TreeFragment.addTree(tree), [{ fromA: common, toA: before.length, fromB: common, toB: text.length }]);
    }
    tree = parser.parse(text, fragments);
    before = text;
    return print(tree);
  });
}

/** Lines of plain prose, long enough for the kept part to count. */
const prose = (lines: number, tag = "") => Array.from({ length: lines }, (_, i) => `line ${i}${tag} goes on with plain words, a comma and a stop.`).join("\n");
const long = prose(Math.ceil(MIN_KEPT_LENGTH / 40) + 2);

describe("a long paragraph parsed with its independent leading lines kept", () => {
  // Each text is a long plain paragraph with something after it that could reach back into it or
  // is local to its line; the trees must be those of the plain parser, parsed cold and in turn.
  it.each([
    ["plain text only", ""],
    ["emphasis opened early, closed late", "\n*open\nstill open* and **strong\nclosed**"],
    ["a code span over lines", "\n`code\nspan` then `unclosed"],
    ["a link over lines and an image", "\n[a link\ntext](#x) ![img](a.png)"],
    ["an HTML tag over lines", "\n<span\nclass=x>t</span> <!-- a\ncomment -->"],
    ["hard breaks, by spaces and by a backslash", "\nhard  \nbreak\\\nhere"],
    ["entities, emoji, bare links and addresses at line ends", "\n&amp;\n:smile:\nwww.example.com\nme@example.com\nhttps://x.org/a_b"],
    ["strikethrough, subscript and superscript", "\n~~gone\nstill~~ H~2~O x^2^"],
    ["a setext heading underline", "\n---"],
  ])("%s", (_name, tail) => {
    const grown = withGrowingParagraphs(plain);
    const text = long + tail;
    expect(print(grown.parse(text))).toBe(print(plain.parse(text)));
    // Grown in steps of a few characters, as a streamed reply arrives.
    const steps: string[] = [];
    for (let end = long.length - 200; end <= text.length; end += 7) steps.push(text.slice(0, end));
    steps.push(text);
    expect(parseInTurn(grown, steps)).toEqual(parseInTurn(plain, steps));
  });

  it("leaves a parser with inline constructs of its own as it is", () => {
    const own = plain.configure({ parseInline: [{ name: "Own", parse: () => -1 }] });
    expect(withGrowingParagraphs(own)).toBe(own);
  });

  it("parses the paragraph again when its kept lines were edited, or it moved", () => {
    const grown = withGrowingParagraphs(plain);
    const texts = [
      long + "\nmore",
      long.replace("line 3 goes", "line 3 *goes") + "\nmore* words",
      "# a heading\n\n" + long + "\nmore *words*",
      long.replace("line 5", "line `5") + "\n` end",
    ];
    expect(parseInTurn(grown, texts)).toEqual(parseInTurn(plain, texts));
    for (const text of texts) expect(print(grown.parse(text))).toBe(print(plain.parse(text)));
  });
});
