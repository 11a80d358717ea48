// The view side of concealment: empty replacements over the hidden marks, atomic for the caret,
// rebuilt only when the text, the viewport, the selection or the parsed tree changes.
import { syntaxTree } from "@codemirror/language";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { concealedRanges } from "./conceal";

const hiddenMark = Decoration.replace({});

function build(view: EditorView): DecorationSet {
  const { state } = view;
  const spans = concealedRanges(syntaxTree(state), state.doc, view.visibleRanges, state.selection.ranges);
  return Decoration.set(spans.map((s) => hiddenMark.range(s.from, s.to)));
}

export const concealMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(update: ViewUpdate) {
      if (
        update.docChanged ||
        update.viewportChanged ||
        update.selectionSet ||
        syntaxTree(update.state) !== syntaxTree(update.startState)
      ) {
        this.decorations = build(update.view);
      }
    }
  },
  {
    decorations: (plugin) => plugin.decorations,
    provide: (plugin) => EditorView.atomicRanges.of((view) => view.plugin(plugin)?.decorations ?? Decoration.none),
  },
);
