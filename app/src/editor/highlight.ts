// Syntax colouring of the visible text: the same marks, in the same order, as the library's own
// highlighter gives. A long note's top level is a flat run of thousands of blocks, and the library's
// walk steps through every block before the visible ones on each keystroke; here the walk is handed
// only the top-level blocks that reach into the visible range.
import { syntaxTree } from "@codemirror/language";
import { Prec, RangeSetBuilder, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { changedRanges } from "./sectioned-parser";
import { Tree, type TreeBuffer } from "@lezer/common";
import { highlightTree, type Highlighter } from "@lezer/highlight";

/**
 * A tree with `tree`'s top node and positions but only the top-level blocks that overlap from..to,
 * the ones a highlight of that range enters; the top node carries no style of its own.
 */
export function topLevelSlice(tree: Tree, from: number, to: number): Tree {
  const children: (Tree | TreeBuffer)[] = [];
  const positions: number[] = [];
  const cursor = tree.cursor();
  if (cursor.childAfter(from)) {
    do {
      if (cursor.from >= to) break;
      children.push(cursor.tree ?? cursor.node.toTree());
      positions.push(cursor.from);
    } while (cursor.nextSibling());
  }
  return new Tree(tree.type, children, positions, tree.length);
}

/** Marks of `highlighters` over each of `ranges`, as one sorted set. */
export function highlightRanges(
  tree: Tree,
  highlighters: readonly Highlighter[],
  ranges: readonly { from: number; to: number }[],
  mark: (style: string) => Decoration,
): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of ranges) {
    highlightTree(topLevelSlice(tree, from, to), highlighters, (f, t, style) => builder.add(f, t, mark(style)), from, to);
  }
  return builder.finish();
}

/**
 * `marks` (of the old tree, already moved through the edit) with the marks of `tree` put in afresh
 * where the tree changed, within the visible `ranges`; elsewhere the old marks are still right.
 */
export function rehighlightChanged(
  marks: DecorationSet,
  tree: Tree,
  highlighters: readonly Highlighter[],
  changed: readonly { from: number; to: number }[],
  ranges: readonly { from: number; to: number }[],
  mark: (style: string) => Decoration,
): DecorationSet {
  for (const range of changed) {
    for (const visible of ranges) {
      const from = Math.max(range.from, visible.from);
      const to = Math.min(range.to, visible.to);
      if (from >= to) continue;
      const add: Range<Decoration>[] = [];
      highlightTree(topLevelSlice(tree, from, to), highlighters, (f, t, style) => add.push(mark(style).range(f, t)), from, to);
      // Every mark reaching into the range goes; a neighbour's mark that only touches it stays.
      marks = marks.update({ filterFrom: from, filterTo: to, filter: (f, t) => t <= from || f >= to, add });
    }
  }
  return marks;
}

/** Colours the visible text with `highlighters` (earlier ones' classes first), kept up to date as the library's highlighter is. */
export function visibleHighlighting(highlighters: readonly Highlighter[]): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      private tree: Tree;
      private decoratedTo: number;
      private readonly marks = new Map<string, Decoration>();

      constructor(view: EditorView) {
        this.tree = syntaxTree(view.state);
        this.decorations = this.build(view);
        this.decoratedTo = view.viewport.to;
      }

      update(update: ViewUpdate) {
        const tree = syntaxTree(update.state);
        const { viewport } = update.view;
        const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
        // While the parse lags behind the viewport, the old marks move with the text until it catches up.
        if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
          this.decorations = this.decorations.map(update.changes);
          this.decoratedTo = decoratedTo;
        } else if (tree !== this.tree || update.viewportChanged) {
          // A keystroke in a long note makes a block or two anew: only their marks are made again.
          const changed = update.viewportMoved ? null : changedRanges(this.tree, tree);
          this.tree = tree;
          this.decorations = changed
            ? rehighlightChanged(this.decorations.map(update.changes), tree, highlighters, changed, update.view.visibleRanges, this.mark)
            : this.build(update.view);
          this.decoratedTo = viewport.to;
        }
      }

      private build(view: EditorView): DecorationSet {
        if (!this.tree.length) return Decoration.none;
        return highlightRanges(this.tree, highlighters, view.visibleRanges, this.mark);
      }

      private readonly mark = (style: string): Decoration => {
        let mark = this.marks.get(style);
        if (!mark) this.marks.set(style, (mark = Decoration.mark({ class: style })));
        return mark;
      };
    },
    { decorations: (plugin) => plugin.decorations },
  );
  return Prec.high(plugin);
}
