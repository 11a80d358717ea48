// The two editor extensions: wavy marks under swaras outside the raga, and each notation block's
// grid drawn under its closing fence. Both are rebuilt from the whole document when a change touches
// a fence line or more than one block, rebuilt for that block alone when a change stays inside one
// block, and only moved along otherwise: typing in the prose of a long note costs no scan of the
// whole note, and typing in a block scans that block. A block's marks and grid depend on its own
// lines alone, so either way they equal a whole-text scan. An unchanged block keeps its drawn grid
// because equal widgets are not redrawn; a changed one compares the model it was drawn from with the
// new one and draws again only the rows that differ.
import { StateField, type EditorState, type Range, type Text, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { findBadSwarasInLines, findNotationBlocks, findNotationSpans, type TextSpan } from "../notation/blocks";
import { blockModel, type BlockModel } from "../notation/model";
import type { System } from "../notation/score";
import { westernContext } from "../notation/western";
import { coalescedAfterPaint } from "../../../ui/after-paint";
import { FENCE } from "../notation/fence";
import { barCopier, KEPT_PART_CLASS, pointBar, takeTarget, type blockBar } from "./controls";
import { advisories, blockFrame, gridParts, renderNotationBlock, type GridPart } from "./grid";

/** The lines of `doc` from the one holding `from` to the one holding `to` (the whole text by default). */
const docLines = (doc: Text, from = 0, to = doc.length): Iterable<string> => ({
  [Symbol.iterator]: () => doc.iterLines(doc.lineAt(from).number, doc.lineAt(to).number + 1)[Symbol.iterator](),
});

/**
 * The notation blocks' spans, and what the transaction that made them asks of the decorations: a
 * rebuild of the whole text ("all"), of one block's span, or nothing.
 */
interface NotationLayout {
  spans: readonly TextSpan[];
  rebuild: "all" | TextSpan | null;
}

/** Whether a change of `tr` touches a line holding a fence, before or after it. */
function touchesFence(tr: Transaction): boolean {
  const lineText = (doc: Text, from: number, to: number) => doc.sliceString(doc.lineAt(from).from, doc.lineAt(to).to);
  let touches = false;
  tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
    touches ||= lineText(tr.startState.doc, fromA, toA).includes(FENCE) || lineText(tr.newDoc, fromB, toB).includes(FENCE);
  });
  return touches;
}

/** The indexes of the spans that a change of `tr` reaches into. */
function reachedSpans(spans: readonly TextSpan[], tr: Transaction): Set<number> {
  const reached = new Set<number>();
  tr.changes.iterChangedRanges((fromA, toA) => {
    spans.forEach((span, i) => {
      if (fromA <= span.to && toA >= span.from) reached.add(i);
    });
  });
  return reached;
}

const notationLayout = StateField.define<NotationLayout>({
  create: (state) => ({ spans: findNotationSpans(docLines(state.doc)), rebuild: "all" }),
  update(layout, tr) {
    if (!tr.docChanged) return layout;
    const reached = reachedSpans(layout.spans, tr);
    if (reached.size > 1 || touchesFence(tr)) return { spans: findNotationSpans(docLines(tr.newDoc)), rebuild: "all" };
    // With no fence line touched, the blocks stay where they were and only their lengths change.
    const spans = layout.spans.map(({ from, to }) => ({ from: tr.changes.mapPos(from, -1), to: tr.changes.mapPos(to, 1) }));
    const [edited] = reached;
    return { spans, rebuild: edited === undefined ? null : spans[edited]! };
  },
});

/** The decorations of the notation blocks in `lines`, a run of whole lines of the text starting at `offset`. */
type BlockDecorations = (lines: Iterable<string>, offset: number) => Range<Decoration>[];

/**
 * A field of decorations built block by block: rebuilt where a change could alter them and mapped
 * elsewhere; a failed build shows none.
 */
function documentField(build: BlockDecorations): StateField<DecorationSet> {
  const buildAll = (state: EditorState): DecorationSet => {
    try {
      return Decoration.set(build(docLines(state.doc), 0), true);
    } catch {
      return Decoration.none;
    }
  };
  const rebuildSpan = (value: DecorationSet, tr: Transaction, span: TextSpan): DecorationSet => {
    try {
      return value.map(tr.changes).update({
        filter: (from) => from < span.from || from > span.to,
        filterFrom: span.from,
        filterTo: span.to,
        add: build(docLines(tr.newDoc, span.from, span.to), span.from),
        sort: true,
      });
    } catch {
      return buildAll(tr.state);
    }
  };
  return StateField.define<DecorationSet>({
    create: buildAll,
    update(value, tr) {
      if (!tr.docChanged) return value;
      const { rebuild } = tr.state.field(notationLayout);
      if (rebuild === "all") return buildAll(tr.state);
      return rebuild ? rebuildSpan(value, tr, rebuild) : value.map(tr.changes);
    },
    provide: (field) => [notationLayout, EditorView.decorations.from(field)],
  });
}

export const badSwaraMarks = documentField((lines, offset) =>
  findBadSwarasInLines(lines).map(({ from, to, msg }) =>
    Decoration.mark({ class: "cm-cn-bad", attributes: { title: msg } }).range(offset + from, offset + to),
  ),
);

/** How many inline grids were drawn or redrawn, how many patches brought drawn grids to a newer
 *  text, and how many grid rows those patches drew again (for the tests and the music benchmark). */
export const inlineGridStats = { drawn: 0, patched: 0, rowsDrawn: 0 };

/** The model each grid on the page was last drawn from. */
const drawnModels = new WeakMap<HTMLElement, BlockModel>();

/** A block's inline grid drawn whole (an empty element when the drawing failed). */
function drawGrid(model: BlockModel, bar?: typeof blockBar): HTMLElement {
  try {
    const dom = renderNotationBlock(model.score, bar);
    dom.classList.add("cn-inline");
    drawnModels.set(dom, model);
    return dom;
  } catch {
    return document.createElement("div");
  }
}

/** Whether two elements are the same but for their children: tag and attributes. */
function sameShell(a: Element, b: Element): boolean {
  if (a.tagName !== b.tagName || a.attributes.length !== b.attributes.length) return false;
  return [...a.attributes].every((attr) => b.getAttribute(attr.name) === attr.value);
}

/** Whether an element's children are all elements (no text between them). */
const onlyElements = (node: Element): boolean => node.childNodes.length === node.children.length;

/**
 * Brings `old` to look like `fresh` while keeping every part that did not change, down to single
 * cells, so that a keystroke in one row lays out the cells it changed and not the whole grid again.
 * Parts with buttons of their own, the button bar and konnakkol rows, are kept whole when they look
 * the same, their buttons pointed at what the fresh ones act on, and taken new otherwise. A stand-in
 * in `fresh` leaves the part of `old` in its place as it is.
 */
export function patchChildren(old: Element, fresh: Element): void {
  const oldKids = [...old.children];
  const newKids = [...fresh.children];
  if (old.className !== fresh.className) old.className = fresh.className;
  newKids.forEach((kid, i) => {
    const before = oldKids[i];
    if (!before) return void old.append(kid);
    // A stand-in: the part on the page stays as it is, its buttons acting on what the stand-in names.
    if (kid.classList.contains(KEPT_PART_CLASS)) return void takeTarget(before, kid);
    patchPart(before, kid);
  });
  for (const extra of oldKids.slice(newKids.length)) extra.remove();
}

/** Brings the part `old` to look like `fresh`, keeping what did not change. */
function patchPart(old: Element, fresh: Element): void {
  // A part that holds another's buttons is gone through, so that those are pointed anew too.
  const parent = fresh.firstElementChild !== null;
  const owner = parent && fresh.querySelector(":scope > button") !== null;
  const holder = parent && !owner && fresh.querySelector("button") !== null;
  if (!holder && old.isEqualNode(fresh) && (!owner || takeTarget(old, fresh))) return;
  if (!owner && sameShell(old, fresh) && onlyElements(old) && onlyElements(fresh)) return patchChildren(old, fresh);
  // A click already on its way to a part taken out acts on what the new one shows.
  if (owner) takeTarget(old, fresh);
  old.replaceWith(fresh);
}

const partsOfModel = new WeakMap<BlockModel, GridPart[]>();

function modelParts(model: BlockModel): GridPart[] {
  let parts = partsOfModel.get(model);
  if (!parts) {
    parts = gridParts(model.score, model.check, westernContext(model.score.meta));
    partsOfModel.set(model, parts);
  }
  return parts;
}

/**
 * Brings `dom`, drawn from `old`, to show `next` by drawing again only the grid rows between the
 * first and the last that differ, and the advisories when they changed; false, with `dom` left
 * as it was, when more than those differ.
 */
function patchRows(dom: HTMLElement, old: BlockModel, next: BlockModel): boolean {
  if (old.system !== next.system || blockFrame(old.score) !== blockFrame(next.score)) return false;
  // A bar made before a control was added is made anew with the block.
  const bar = dom.querySelector(":scope > .cn-btns");
  if (bar && !barCopier(bar)) return false;
  const grid = dom.querySelector(":scope > .cn-grid");
  const before = modelParts(old);
  const after = modelParts(next);
  if (!grid || grid.children.length !== before.length) return false;
  const same = (a: GridPart | undefined, b: GridPart | undefined) => a !== undefined && b !== undefined && a.key() === b.key();
  let head = 0;
  while (head < before.length && head < after.length && same(before[head], after[head])) head++;
  let tail = 0;
  while (tail < before.length - head && tail < after.length - head && same(before.at(-1 - tail), after.at(-1 - tail))) tail++;
  const olds = [...grid.children].slice(head, before.length - tail);
  const anchor = grid.children[before.length - tail] ?? null;
  const fresh = after.slice(head, after.length - tail).map((part) => part.draw());
  inlineGridStats.rowsDrawn += fresh.length;
  fresh.forEach((kid, i) => (olds[i] ? patchPart(olds[i]!, kid) : grid.insertBefore(kid, anchor)));
  for (const extra of olds.slice(fresh.length)) extra.remove();
  if (JSON.stringify(old.check.summary) !== JSON.stringify(next.check.summary)) {
    const shown = dom.querySelector(":scope > .cn-warn");
    const warn = advisories(next.check.summary);
    if (shown && warn) patchPart(shown, warn);
    else if (warn) dom.append(warn);
    else shown?.remove();
  }
  return true;
}

/** Redraws `dom` whole for `model`, keeping what looks the same, its bar among it. */
function redrawWhole(dom: HTMLElement, model: BlockModel): void {
  const kept = dom.querySelector(":scope > .cn-btns");
  const copier = kept ? barCopier(kept) : undefined;
  patchChildren(dom, drawGrid(model, copier));
  const bar = dom.querySelector(":scope > .cn-btns");
  // A copy lands where the parts before the bar changed in number.
  if (bar && kept && copier && bar !== kept) bar.replaceWith(kept);
}

/** Redraws `dom` for `widget`: the rows that changed, or else the block, with the bar kept and acting on the new score and on `dom`. */
function redraw(dom: HTMLElement, widget: NotationGridWidget): void {
  const model = blockModel(widget.source, widget.system);
  const drawn = drawnModels.get(dom);
  if (drawn === model) return;
  if (!drawn || !patchRows(dom, drawn, model)) redrawWhole(dom, model);
  drawnModels.set(dom, model);
  const bar = dom.querySelector(":scope > .cn-btns");
  if (bar) pointBar(bar, model.score, dom);
}

/**
 * The grids whose text changed since they were drawn, each with the newest widget to draw into it
 * and its editor. A grid follows its text a frame later: the keystroke's own frame shows the text,
 * and the grids are patched once that frame is painted, with the newest text when several keys came
 * first.
 */
const pendingPatches = new Map<HTMLElement, { widget: NotationGridWidget; view: EditorView }>();

/** Brings `dom` to the newest text of its block now, if it waits for that. */
function patchNow(dom: HTMLElement): void {
  const pending = pendingPatches.get(dom);
  if (!pending) return;
  pendingPatches.delete(dom);
  inlineGridStats.drawn += 1;
  inlineGridStats.patched += 1;
  redraw(dom, pending.widget);
  // The editor compares its content's height in its own measure phase and measures its lines again
  // only when that changed, so nothing here makes the page lay itself out early.
  pending.view.requestMeasure();
}

const patchAfterPaint = coalescedAfterPaint(() => {
  for (const dom of [...pendingPatches.keys()]) patchNow(dom);
});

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
    inlineGridStats.drawn += 1;
    const dom = drawGrid(blockModel(this.source, this.system));
    // A click acts on what the grid shows once it has caught up with its text.
    dom.addEventListener("click", () => patchNow(dom), true);
    return dom;
  }

  override updateDOM(dom: HTMLElement, view: EditorView): boolean {
    if (!dom.classList.contains("cn-block")) return false;
    pendingPatches.set(dom, { widget: this, view });
    patchAfterPaint();
    return true;
  }

  /** A grid taken off the page is not patched any more. */
  override destroy(dom: HTMLElement): void {
    pendingPatches.delete(dom);
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export const inlineGridWidgets = documentField((lines, offset) =>
  findNotationBlocks(lines).map(({ source, system, end }) =>
    Decoration.widget({ widget: new NotationGridWidget(source, system), block: true, side: 1 }).range(offset + end),
  ),
);
