// The two editor extensions: wavy marks under swaras outside the raga, and each notation block's
// grid drawn under its closing fence. Both are rebuilt from the document when a change reaches into
// a notation block or a fence line, and only moved along otherwise: typing in the prose of a long
// note costs no scan of the whole note. An unchanged block keeps its drawn grid because equal
// widgets are not redrawn.
import { StateField, type EditorState, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { findBadSwarasInLines, findNotationBlocks, findNotationSpans, type TextSpan } from "../notation/blocks";
import { parseScore, type System } from "../notation";
import { coalescedAfterPaint } from "../../../ui/after-paint";
import { renderNotationBlock } from "./grid";

const docLines = (doc: Text): Iterable<string> => ({ [Symbol.iterator]: () => doc.iterLines()[Symbol.iterator]() });

/** The notation blocks' spans, and whether the transaction that made them could change any block. */
interface NotationLayout {
  spans: readonly TextSpan[];
  changed: boolean;
}

const FENCE = "```";

/** Whether a change of `tr` touches a line holding a fence, before or after it, or reaches into a block. */
function reachesNotation(spans: readonly TextSpan[], tr: Transaction): boolean {
  const lineText = (doc: Text, from: number, to: number) => doc.sliceString(doc.lineAt(from).from, doc.lineAt(to).to);
  let reaches = false;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    reaches ||=
      lineText(tr.startState.doc, fromA, toA).includes(FENCE) ||
      lineText(tr.newDoc, fromB, toB).includes(FENCE) ||
      spans.some((span) => fromA <= span.to && toA >= span.from);
  });
  return reaches;
}

const notationLayout = StateField.define<NotationLayout>({
  create: (state) => ({ spans: findNotationSpans(docLines(state.doc)), changed: true }),
  update(layout, tr) {
    if (!tr.docChanged) return layout;
    if (reachesNotation(layout.spans, tr)) return { spans: findNotationSpans(docLines(tr.newDoc)), changed: true };
    const spans = layout.spans.map(({ from, to }) => ({ from: tr.changes.mapPos(from, -1), to: tr.changes.mapPos(to, 1) }));
    return { spans, changed: false };
  },
});

/** A field whose decorations are rebuilt when a change could alter them; a failed build shows none. */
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
    update: (value, tr) => (tr.docChanged && tr.state.field(notationLayout).changed ? safeBuild(tr.state) : value.map(tr.changes)),
    provide: (field) => [notationLayout, EditorView.decorations.from(field)],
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

/** How many inline grids were drawn or redrawn (for the music benchmark). */
export const inlineGridStats = { drawn: 0 };

function drawGrid(source: string, system: System): HTMLElement {
  inlineGridStats.drawn += 1;
  try {
    const block = renderNotationBlock(parseScore(source, system));
    block.classList.add("cn-inline");
    return block;
  } catch {
    return document.createElement("div");
  }
}

/**
 * Brings `old` to look like `fresh` while keeping every part that did not change, so that a
 * keystroke in one row lays out that row and not the whole grid again. Parts holding buttons are
 * always taken new: their actions belong to the score they were made for.
 */
export function patchChildren(old: Element, fresh: Element): void {
  const oldKids = [...old.children];
  const newKids = [...fresh.children];
  if (old.className !== fresh.className) old.className = fresh.className;
  newKids.forEach((kid, i) => {
    const before = oldKids[i];
    const keep = before !== undefined && !kid.querySelector("button") && before.isEqualNode(kid);
    if (keep) return;
    if (before && kid.classList.contains("cn-grid") && before.classList.contains("cn-grid")) patchChildren(before, kid);
    else if (before) before.replaceWith(kid);
    else old.append(kid);
  });
  for (const extra of oldKids.slice(newKids.length)) extra.remove();
}

/** The newest widget waiting to be drawn into each grid element. */
const pendingRedraws = new WeakMap<HTMLElement, NotationGridWidget>();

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
    return drawGrid(this.source, this.system);
  }

  /**
   * An edited block's grid follows its text a frame later: the keystroke's own frame shows the
   * text, and the grid is redrawn once that frame is painted (with the newest text when several
   * keys came first).
   */
  override updateDOM(dom: HTMLElement, view: EditorView): boolean {
    if (!dom.classList.contains("cn-block")) return false;
    const waiting = pendingRedraws.has(dom);
    pendingRedraws.set(dom, this);
    if (!waiting) {
      coalescedAfterPaint(() => {
        const widget = pendingRedraws.get(dom);
        pendingRedraws.delete(dom);
        if (!widget) return;
        patchChildren(dom, drawGrid(widget.source, widget.system));
        view.requestMeasure();
      })();
    }
    return true;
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
