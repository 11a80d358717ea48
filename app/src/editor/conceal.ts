// Which Markdown marks to hide so that lines without a selection read like the rendered note.
// Works on the syntax tree of the visible ranges only.
import type { Text } from "@codemirror/state";
import type { Tree } from "@lezer/common";

export interface Span {
  from: number;
  to: number;
}

const ATX_HEADING = /^ATXHeading[1-6]$/;

/** Numbers of every line that a selection range touches. */
export function selectedLines(doc: Text, selection: readonly Span[]): Set<number> {
  const lines = new Set<number>();
  for (const range of selection) {
    const last = doc.lineAt(range.to).number;
    for (let n = doc.lineAt(range.from).number; n <= last; n++) lines.add(n);
  }
  return lines;
}

/**
 * The ranges to hide, sorted by start and then end. A range is hidden only when the line it
 * starts on holds no selection; ranges that would swallow a line break are left visible.
 */
export function concealedRanges(tree: Tree, doc: Text, visible: readonly Span[], selection: readonly Span[]): Span[] {
  const shown = selectedLines(doc, selection);
  const hidden: Span[] = [];
  const hide = (from: number, to: number) => {
    if (to <= from || shown.has(doc.lineAt(from).number)) return;
    if (doc.sliceString(from, to).includes("\n")) return;
    hidden.push({ from, to });
  };
  for (const { from, to } of visible) {
    tree.iterate({
      from,
      to,
      enter(node) {
        switch (node.name) {
          case "HeaderMark": {
            if (!ATX_HEADING.test(node.node.parent?.name ?? "")) return;
            const space = doc.sliceString(node.to, node.to + 1) === " " ? 1 : 0;
            hide(node.from, node.to + space);
            return;
          }
          case "EmphasisMark":
          case "StrikethroughMark":
            hide(node.from, node.to);
            return;
          case "CodeMark":
            if (node.node.parent?.name === "InlineCode") hide(node.from, node.to);
            return;
          case "Link": {
            const text = doc.sliceString(node.from, node.to);
            const close = text.indexOf("]");
            if (text.startsWith("[") && close >= 1) {
              hide(node.from, node.from + 1);
              hide(node.from + close, node.to);
            }
            return;
          }
        }
      },
    });
  }
  // Visible ranges may share a node at their seam.
  hidden.sort((a, b) => a.from - b.from || a.to - b.to);
  return hidden.filter((span, i) => i === 0 || span.from !== hidden[i - 1]!.from || span.to !== hidden[i - 1]!.to);
}
