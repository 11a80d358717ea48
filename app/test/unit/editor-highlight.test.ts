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

  it("renders what the library's highlighter renders after each edit of a note parsed in sections", () => {
    const inSections = sectioned(language, 200);
    const line = (view: EditorView, n: number) => view.state.doc.line(n);
    const edits: ((view: EditorView) => void)[] = [
      (view) => view.dispatch({ changes: { from: line(view, 3).from + 2, insert: "**more** " } }),
      // A fence opened in the second section runs on over every later heading, then is taken out.
      (view) => view.dispatch({ changes: { from: line(view, 25).from, insert: "```\n" } }),
      (view) => view.dispatch({ changes: { from: line(view, 25).from, to: line(view, 26).from } }),
      // The second section taken out whole, then a line typed at the top.
      (view) => view.dispatch({ changes: { from: line(view, 23).from, to: line(view, 45).from } }),
      (view) => view.dispatch({ changes: { from: 0, insert: "# Top\n\n" } }),
    ];
    const steps = (colours: Extension) => {
      const view = new EditorView({ parent: document.body, state: EditorState.create({ doc: DOC, extensions: [inSections, colours] }) });
      ensureSyntaxTree(view.state, DOC.length, 5000);
      view.dispatch({});
      const html = edits.map((edit) => (edit(view), view.contentDOM.innerHTML));
      view.destroy();
      return html;
    };
    const ours = steps(syntaxColours);
    expect(ours[1]).toContain("cm-line");
    expect(ours).toEqual(steps(libraryColours));
  });

  it("renders the same spans as the library's highlighter, before and after an edit", () => {
    const typeAtEnd = (view: EditorView) => view.dispatch({ changes: { from: view.state.doc.length, insert: "\n*new* text" } });
    const before = render(syntaxColours);
    expect(before).toContain("cm-line");
    expect(before).toEqual(render(libraryColours));
    expect(render(syntaxColours, typeAtEnd)).toEqual(render(libraryColours, typeAtEnd));
  });
});
