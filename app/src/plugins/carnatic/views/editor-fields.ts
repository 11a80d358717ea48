// The two editor extensions: wavy marks under swaras outside the raga, and each notation block's
// grid drawn under its closing fence. Both are rebuilt from the document on every change; an
// unchanged block keeps its drawn grid because equal widgets are not redrawn.
import { StateField, type EditorState, type Text } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { findBadSwarasInLines, findNotationBlocks } from "../notation/blocks";
import { parseScore, type System } from "../notation";
import { renderNotationBlock } from "./grid";

const docLines = (doc: Text): Iterable<string> => ({ [Symbol.iterator]: () => doc.iterLines()[Symbol.iterator]() });

/** A field whose decorations are rebuilt from the document on every change; a failed build shows none. */
function documentField(build: (state: EditorState) => DecorationSet): StateField<DecorationSet> {
  const safeBuild = (state: EditorState): DecorationSet => {
    try {
      return build(state);
    } catch {
      return Decoration.none;
    }
  };
  return StateField.define<DecorationSet>({
    create: safeBuild,
    update: (value, tr) => (tr.docChanged ? safeBuild(tr.state) : value.map(tr.changes)),
    provide: (field) => EditorView.decorations.from(field),
  });
}

export const badSwaraMarks = documentField((state) =>
  Decoration.set(
    findBadSwarasInLines(docLines(state.doc)).map(({ from, to, msg }) =>
      Decoration.mark({ class: "cm-cn-bad", attributes: { title: msg } }).range(from, to),
    ),
    true,
  ),
);

/** One notation block's grid, drawn under the block in the editor. */
export class NotationGridWidget extends WidgetType {
  constructor(
    readonly source: string,
    readonly system: System,
  ) {
    super();
  }

  override eq(other: NotationGridWidget): boolean {
    return other.source === this.source && other.system === this.system;
  }

  toDOM(): HTMLElement {
    try {
      const block = renderNotationBlock(parseScore(this.source, this.system));
      block.classList.add("cn-inline");
      return block;
    } catch {
      return document.createElement("div");
    }
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export const inlineGridWidgets = documentField((state) =>
  Decoration.set(
    findNotationBlocks(docLines(state.doc)).map(({ source, system, end }) =>
      Decoration.widget({ widget: new NotationGridWidget(source, system), block: true, side: 1 }).range(end),
    ),
  ),
);
