// @vitest-environment jsdom
// Colouring only the top-level blocks in view gives exactly what the library's whole-tree walk gives.
import { describe, expect, it } from "vitest";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { LanguageDescription, ensureSyntaxTree, syntaxHighlighting } from "@codemirror/language";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { javascript } from "@codemirror/lang-javascript";
import { Decoration } from "@codemirror/view";
import { highlightTree } from "@lezer/highlight";
import { highlightRanges } from "../../src/editor/highlight";
import { codeHighlight, markdownHighlight, syntaxColours } from "../../src/editor/look";
import { sectioned } from "../../src/editor/sectioned-parser";

const SECTION = [
  "## Heading with *emphasis* and `code`",
  "",
  "A paragraph with **bold**, ~~struck~~, a [link](https://example.org) and <b>html</b>.",
  "",
  "> quoted *text*",
  "> - a list inside",
  "",
  "1. first",
  "2. second with `code`",
  "",
  "```js",
  "const answer = 42; // comment",
  "```",
  "",
  "| a | b |",
  "|---|---|",
  "| 1 | **2** |",
  "",
  "<div>",
  "block html",
  "</div>",
  "",
].join("\n");
const DOC = Array.from({ length: 24 }, (_, i) => SECTION.replace("Heading", `Heading ${i}`)).join("\n");

const language = markdown({
  base: markdownLanguage,
  codeLanguages: [LanguageDescription.of({ name: "JavaScript", alias: ["js"], support: javascript() })],
});
const highlighters = [markdownHighlight, codeHighlight];

function parsed(doc = DOC) {
  const state = EditorState.create({ doc, extensions: language });
  return { state, tree: ensureSyntaxTree(state, doc.length, 5000)! };
}

describe("colouring the visible blocks", () => {
  const { state, tree } = parsed();
  const at = (line: number, column = 0) => state.doc.line(line).from + column;
  const ranges: [string, number, number][] = [
    ["the whole note", 0, DOC.length],
    ["from the middle of one block to the middle of another", at(3, 20), at(200, 3)],
    ["inside a single paragraph", at(25, 5), at(25, 30)],
    ["inside a fenced code block", at(33, 2), at(34, 12)],
    ["starting on a block boundary", at(24), at(60)],
    ["ending at the note's end", at(400), DOC.length],
    ["an empty range", at(50), at(50)],
  ];

  it.each(ranges)("%s", (_name, from, to) => {
    const expected: string[] = [];
    highlightTree(tree, highlighters, (f, t, style) => expected.push(`${f}-${t} ${style}`), from, to);
    const got: string[] = [];
    highlightRanges(tree, highlighters, [{ from, to }], (style) => Decoration.mark({ class: style })).between(0, DOC.length, (f, t, mark) => {
      got.push(`${f}-${t} ${String(mark.spec.class)}`);
    });
    expect(got).toEqual(expected);
    if (to > from) expect(expected.length).toBeGreaterThan(0);
  });
});

describe("the editor's colouring", () => {
  const render = (colours: Extension, edit?: (view: EditorView) => void) => {
    const view = new EditorView({ parent: document.body, state: EditorState.create({ doc: DOC, extensions: [language, colours] }) });
    ensureSyntaxTree(view.state, DOC.length, 5000);
    view.dispatch({});
    edit?.(view);
    const html = view.contentDOM.innerHTML;
    view.destroy();
    return html;
  };
  const libraryColours = [syntaxHighlighting(markdownHighlight), syntaxHighlighting(codeHighlight)];

  describe("after edits of a note parsed in sections", () => {
    type Edit = { from: number; to: number; insert: string };
    /** The editor's spans after each edit, with `colours`, on a language cut into short sections. */
    const spansAfterEdits = (doc: string, edits: readonly Edit[], colours: Extension, sectionLength: number) => {
      const view = new EditorView({ parent: document.body, state: EditorState.create({ doc, extensions: [sectioned(language, sectionLength), colours] }) });
      const settle = () => (ensureSyntaxTree(view.state, view.state.doc.length, 5000), view.dispatch({}));
      settle();
      const html = edits.map((edit) => (view.dispatch({ changes: edit }), settle(), view.contentDOM.innerHTML));
      view.destroy();
      return html;
    };
    const sameAsLibrary = (doc: string, edits: readonly Edit[], sectionLength = 4096) =>
      expect(spansAfterEdits(doc, edits, syntaxColours, sectionLength)).toEqual(spansAfterEdits(doc, edits, libraryColours, sectionLength));

    it.each([
      ["a comment opener taken out", "<!-- note\n\n# A\n\ntext\n", { from: 0, to: 4, insert: "" }],
      ["a list item's marker taken out", "x\n\n- a\n\n  b\n\ny\n", { from: 3, to: 7, insert: "" }],
      ["a fence opened over the rest", DOC, { from: DOC.indexOf("## Heading 1 "), to: DOC.indexOf("## Heading 1 "), insert: "```\n" }],
    ])("%s", (_, doc, edit) => sameAsLibrary(doc, [edit]));

    // Two editors per note and a parse after every edit: slow beside the other tests under a full parallel run.
    it("on random notes and random edits", { timeout: 120_000 }, () => {
      const LINES = ["", "", "  ", "# Title", "## Sub *em*", "Para *em* **strong** `code` [l](u)", "- item", "  continued", "    code", "> quote",
        "```js", "```", "let a = 1; // c", "<div>", "</div>", "<!-- c", "-->", "| a | b |", "|---|---|", "| 1 | 2 |", "===", "[ref]: /url", "~~s~~"];
      const INSERTS = ["", "", "\n", "\n\n", "# ", "a", "```", "\n# H\n", "- ", "    ", ">", "*", "`", "<!--", "|"];
      for (let seed = 1; seed <= 60; seed++) {
        let state = seed;
        const next = () => ((state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 2 ** 32);
        const pick = <T,>(items: readonly T[]) => items[Math.floor(next() * items.length)]!;
        const doc = Array.from({ length: 10 + Math.floor(next() * 50) }, () => pick(LINES)).join("\n");
        let length = doc.length;
        const edits = Array.from({ length: 15 }, () => {
          const from = Math.floor(next() * (length + 1));
          const to = Math.min(length, from + (next() < 0.5 ? 0 : Math.floor(next() * 20)));
          const insert = pick(INSERTS);
          length += insert.length - (to - from);
          return { from, to, insert };
        });
        sameAsLibrary(doc, edits, 1 + Math.floor(next() * 60));
      }
    });
  });

  it("renders the same spans as the library's highlighter, before and after an edit", () => {
    const typeAtEnd = (view: EditorView) => view.dispatch({ changes: { from: view.state.doc.length, insert: "\n*new* text" } });
    const before = render(syntaxColours);
    expect(before).toContain("cm-line");
    expect(before).toEqual(render(libraryColours));
    expect(render(syntaxColours, typeAtEnd)).toEqual(render(libraryColours, typeAtEnd));
  });
});
