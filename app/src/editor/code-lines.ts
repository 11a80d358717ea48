// Lines of fenced and indented code blocks are set in the monospace font as a whole, so that code
// whose language is loaded (and whose tokens then carry that language's styles) stays monospace.
import { syntaxTree } from "@codemirror/language";
import type { Text } from "@codemirror/state";
import { Decoration, type DecorationSet, type EditorView } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import type { Span } from "./conceal";
import { visibleDecorations } from "./visible-decorations";

const CODE_BLOCKS = new Set(["FencedCode", "CodeBlock"]);

/** Start positions of the visible lines that belong to a code block, ascending, each once. */
export function codeLineStarts(tree: Tree, doc: Text, visible: readonly Span[]): number[] {
  const starts: number[] = [];
  for (const { from, to } of visible) {
    tree.iterate({
      from,
      to,
      enter(node) {
        if (!CODE_BLOCKS.has(node.name)) return undefined;
        const first = doc.lineAt(Math.max(node.from, from)).number;
        const last = doc.lineAt(Math.min(node.to, to)).number;
        for (let n = first; n <= last; n++) {
          const start = doc.line(n).from;
          if (start !== starts[starts.length - 1]) starts.push(start);
        }
        return false;
      },
    });
  }
  return starts;
}

const codeLine = Decoration.line({ class: "cm-code-line" });

function build(view: EditorView): DecorationSet {
  const starts = codeLineStarts(syntaxTree(view.state), view.state.doc, view.visibleRanges);
  return Decoration.set(starts.map((at) => codeLine.range(at)));
}

export const codeBlockLines = visibleDecorations(build, false);
