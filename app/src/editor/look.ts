// Token styles and the editor's colours, all taken from the page's custom properties so that the
// dark theme recolours the editor at once.
import { EditorView } from "@codemirror/view";
import type { Extension } from "@codemirror/state";
import { HighlightStyle, defaultHighlightStyle, languageDataProp } from "@codemirror/language";
import { markdownLanguage } from "@codemirror/lang-markdown";
import { tags, type Highlighter } from "@lezer/highlight";
import { visibleHighlighting } from "./highlight";

const muted = "var(--muted)";
const accent = "var(--accent)";

export const markdownHighlight = HighlightStyle.define([
  { tag: tags.heading1, fontSize: "1.7em", fontWeight: "700" },
  { tag: tags.heading2, fontSize: "1.4em", fontWeight: "700" },
  { tag: tags.heading3, fontSize: "1.18em", fontWeight: "700" },
  { tag: [tags.heading4, tags.heading5, tags.heading6], fontWeight: "700" },
  { tag: tags.strong, fontWeight: "700" },
  { tag: tags.emphasis, fontStyle: "italic" },
  { tag: tags.strikethrough, textDecoration: "line-through" },
  { tag: tags.monospace, fontFamily: "var(--mono)", color: accent },
  { tag: tags.link, color: accent },
  { tag: tags.url, color: muted },
  { tag: tags.quote, color: muted },
  { tag: tags.list, color: muted },
  { tag: tags.processingInstruction, color: muted },
]);

/**
 * The library's default token colours, for code in fenced blocks only: as a fallback it would
 * never apply beside the Markdown style, and on Markdown itself it would underline headings and
 * links.
 */
export const codeHighlight: Highlighter = {
  style: (tagList) => defaultHighlightStyle.style(tagList),
  scope: (type) => type.prop(languageDataProp) !== markdownLanguage.data,
};

/** Token colours of the note: the Markdown style, then the code style inside fenced blocks. */
export const syntaxColours: Extension = [
  visibleHighlighting([markdownHighlight, codeHighlight]),
  [markdownHighlight.module, defaultHighlightStyle.module].map((module) => (module ? EditorView.styleModule.of(module) : [])),
];

export const editorTheme = EditorView.theme({
  "&": { color: "var(--fg)", backgroundColor: "var(--bg)", height: "100%" },
  ".cm-scroller": { fontFamily: "var(--editor-font-family, var(--sans))" },
  ".cm-content": { caretColor: accent },
  ".cm-cursor, .cm-dropCursor": { borderLeftColor: accent },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection": {
    backgroundColor: "var(--accent-weak)",
  },
  ".cm-activeLine": { backgroundColor: "transparent" },
  ".cm-code-line": { fontFamily: "var(--mono)" },
});

export const underlineTheme = EditorView.baseTheme({
  ".cm-diag-error, .cm-diag-warn": {
    textDecorationLine: "underline",
    textDecorationStyle: "wavy",
    textUnderlineOffset: "3px",
    textDecorationSkipInk: "none",
  },
  ".cm-diag-error": { textDecorationColor: "var(--err)" },
  ".cm-diag-warn": { textDecorationColor: "var(--warn)" },
});
