import { describe, expect, it } from "vitest";
import { EditorSelection, EditorState, type TransactionSpec } from "@codemirror/state";
import {
  editorSnippets,
  insertAtCaret,
  insertLink,
  insertSnippet,
  insertTable,
  setLinePrefix,
  tableAction,
  tableAtCaret,
  wrapSelection,
} from "../../src/editor/commands";

/** A state from text where "«" and "»" mark the selection, or "‸" the caret. */
function stateOf(marked: string): EditorState {
  const caret = marked.indexOf("‸");
  if (caret >= 0) {
    return EditorState.create({ doc: marked.replace("‸", ""), selection: EditorSelection.cursor(caret) });
  }
  const from = marked.indexOf("«");
  const to = marked.indexOf("»") - 1;
  return EditorState.create({ doc: marked.replace("«", "").replace("»", ""), selection: EditorSelection.single(from, to) });
}

/** Applies the case's edit and writes the result back with the same markers. */
function after(state: EditorState, spec: TransactionSpec | null): string {
  const next = state.update(spec ?? {}).state;
  const { from, to } = next.selection.main;
  const text = next.doc.toString();
  return from === to ? `${text.slice(0, from)}‸${text.slice(from)}` : `${text.slice(0, from)}«${text.slice(from, to)}»${text.slice(to)}`;
}

describe("wrapSelection", () => {
  it.each([
    ["bold on an empty selection puts the caret between the markers", "a ‸b", "**", "a **‸**b"],
    ["bold keeps the wrapped text selected", "a «word» b", "**", "a **«word»** b"],
    ["inline code uses one backtick each side", "«x»", "`", "`«x»`"],
    ["a multi-byte selection", "«é😀»", "~~", "~~«é😀»~~"],
  ])("%s", (_, input, marker, expected) => {
    const state = stateOf(input);
    expect(after(state, wrapSelection(state, marker))).toBe(expected);
  });
});

describe("setLinePrefix", () => {
  it.each([
    ["H2 replaces the hash of a level-1 heading", "# Ti‸tle", "## ", "## Ti‸tle"],
    ["H1 on plain text", "Ti‸tle", "# ", "# Ti‸tle"],
    ["a heading over one with indentation and extra spaces", "  ###   T‸", "# ", "# T‸"],
    ["seven hashes are not a heading prefix", "####### x‸", "# ", "# ####### x‸"],
    ["Task replaces a number with a closing parenthesis", "3) it‸em", "- [ ] ", "- [ ] it‸em"],
    ["Task replaces a checked task marker", "* [x] it‸em", "- [ ] ", "- [ ] it‸em"],
    ["Numbered list replaces a bullet", "+ it‸em", "1. ", "1. it‸em"],
    ["Bullet replaces a task marker whole", "- [ ] it‸em", "- ", "- it‸em"],
    ["Quote goes before a bullet", "- it‸em", "> ", "> - it‸em"],
    ["Quote replaces a quote marker", ">  quo‸ted", "> ", "> quo‸ted"],
    ["a heading goes before a list marker", "- it‸em", "## ", "## - it‸em"],
  ])("%s", (_, input, prefix, expected) => {
    const state = stateOf(input);
    expect(after(state, setLinePrefix(state, prefix))).toBe(expected);
  });

  it("works on the line holding the selection's start", () => {
    const state = stateOf("one\nt«wo\nthr»ee");
    expect(after(state, setLinePrefix(state, "> "))).toBe("one\n> t«wo\nthr»ee");
  });
});

describe("insertions", () => {
  it.each([
    ["a link around the selected word, caret after the slashes", "see «this» now", "see [this](https://‸) now"],
    ["a link with the placeholder text", "‸", "[text](https://‸)"],
  ])("%s", (_, input, expected) => {
    const state = stateOf(input);
    expect(after(state, insertLink(state))).toBe(expected);
  });

  it.each([
    ["hr", "ab‸c\nnext", "abc\n---\n\n‸\nnext"],
    ["codeblock", "a‸bc", "abc\n```\n‸\n```\n"],
  ] as const)("the %s snippet goes at the end of the caret's line", (name, input, expected) => {
    const state = stateOf(input);
    expect(after(state, insertSnippet(state, editorSnippets[name]))).toBe(expected);
  });

  it("a snippet without a caret marker leaves the caret at its end", () => {
    const state = stateOf("a‸");
    expect(after(state, insertSnippet(state, "XY"))).toBe("aXY‸");
  });

  it("a new table follows the caret's line, caret at the end of its empty row", () => {
    const state = stateOf("x‸y\nz");
    expect(after(state, insertTable(state))).toBe("xy\n| Column 1 | Column 2 |\n| --- | --- |\n|  |  |‸\n\nz");
  });

  it("text at the caret does not replace a selection", () => {
    const state = stateOf("a«b»c");
    expect(after(state, insertAtCaret(state, "![x](y)"))).toBe("ab![x](y)‸c");
  });
});

describe("table actions in the editor", () => {
  const doc = "before\n| A | B |\n|:-|-|\n| 1 | 2 |\nafter";

  it("rewrites only the table, formatted, with the caret at its start", () => {
    const state = stateOf(doc.replace("| 1", "| 1‸"));
    expect(after(state, tableAction(state, "col+"))).toBe(
      "before\n‸| A   | Column | B   |\n| :-- | ------ | --- |\n| 1   |        | 2   |\nafter",
    );
  });

  it("does nothing outside a table", () => {
    const state = stateOf(`bef‸ore${doc.slice(6)}`);
    expect(tableAction(state, "format")).toBeNull();
    expect(tableAtCaret(state)).toBeNull();
  });
});
