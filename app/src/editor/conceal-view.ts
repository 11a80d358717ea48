// The view side of concealment: empty replacements over the hidden marks, atomic for the caret.
import { syntaxTree } from "@codemirror/language";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import { concealedRanges } from "./conceal";
import { visibleDecorations } from "./visible-decorations";

const hiddenMark = Decoration.replace({});

function build(view: EditorView): DecorationSet {
  const { state } = view;
  const spans = concealedRanges(syntaxTree(state), state.doc, view.visibleRanges, state.selection.ranges);
  return Decoration.set(spans.map((s) => hiddenMark.range(s.from, s.to)));
}

const concealPlugin = visibleDecorations(build, true);

export const concealMarks = [
  concealPlugin,
  EditorView.atomicRanges.of((view) => view.plugin(concealPlugin)?.decorations ?? Decoration.none),
];
