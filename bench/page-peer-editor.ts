// The peer the editor's keystroke timing is set beside: the same editor library with its stock
// Markdown language (the note parsed whole), the library's default colouring and nothing of the
// page around it.
import { EditorState } from "@codemirror/state";
import { EditorView, drawSelection, keymap } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { defaultHighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";

(window as unknown as { startPeerEditor: (doc: string) => void }).startPeerEditor = (doc) => {
  const view = new EditorView({
    parent: document.body,
    state: EditorState.create({
      doc,
      extensions: [
        history(),
        drawSelection(),
        keymap.of([...defaultKeymap, ...historyKeymap]),
        markdown({ base: markdownLanguage, codeLanguages: languages }),
        syntaxHighlighting(defaultHighlightStyle),
      ],
    }),
  });
  view.dom.style.height = "100vh";
};
