// A view plugin holding decorations of the visible part of the note, rebuilt only when the text,
// the viewport or the parsed tree changes (and, when asked, the selection).
import { syntaxTree } from "@codemirror/language";
import { ViewPlugin, type DecorationSet, type EditorView, type ViewUpdate } from "@codemirror/view";

export function visibleDecorations(build: (view: EditorView) => DecorationSet, followSelection: boolean) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(update: ViewUpdate) {
        if (
          update.docChanged ||
          update.viewportChanged ||
          (followSelection && update.selectionSet) ||
          syntaxTree(update.state) !== syntaxTree(update.startState)
        ) {
          this.decorations = build(update.view);
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
}
