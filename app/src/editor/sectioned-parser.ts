// A long note parsed as a run of sections, so that a keystroke re-parses one section instead of the
// whole note. The Markdown parser's own incremental parse still walks and rebuilds the note's whole
// top level (thousands of blocks in a long note) on every change; here each section is parsed on
// its own, and a section whose text is unchanged keeps its old tree.
//
// A section starts at a heading in the first column that follows a blank line, and the section
// before it must end with every block closed (no code fence or HTML block left open into the
// blank line). Such a heading starts a fresh top-level block whatever came before it, so parsing
// the sections apart gives the same nodes as parsing the note as a whole. Sections are joined as
// anonymous nodes under one Document node: cursors and node navigation step through them as they
// step through the parser's own balancing nodes.
import { Language, LanguageSupport } from "@codemirror/language";
import { NodeType, Parser, Tree, type Input, type PartialParse, type TreeBuffer, type TreeFragment } from "@lezer/common";

/** Sections the parser made, and whether each ends with its blocks closed. */
const sectionClosed = new WeakMap<Tree, boolean>();
/** Sections that ran to the end of the note: no boundary was found after their first stretch. */
const lastSections = new WeakSet<Tree>();

/** The length a new section reaches for before it may end at a boundary. */
export const DEFAULT_SECTION_LENGTH = 4096;

export class SectionedParser extends Parser {
  /** `inner` parses one section; sections are cut once at least `sectionLength` long. */
  constructor(
    readonly inner: Parser,
    readonly sectionLength = DEFAULT_SECTION_LENGTH,
  ) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    // Sections are cut only in a note parsed whole; a Markdown region nested in other text is left to the inner parser.
    const [only, ...more] = ranges;
    const whole = !more.length && only?.from === 0 && only.to === input.length;
    if (!whole) return this.inner.startParse(input, fragments, ranges);
    return new SectionedParse(this, input, fragments);
  }
}

/** `support` with its language parsed in sections: the same nodes, the same language data. */
export function sectioned({ language, support }: LanguageSupport, sectionLength = DEFAULT_SECTION_LENGTH): LanguageSupport {
  return new LanguageSupport(new Language(language.data, new SectionedParser(language.parser, sectionLength), [], language.name), support);
}

const isSection = (node: Tree | TreeBuffer | undefined): node is Tree => node instanceof Tree && sectionClosed.has(node);

/**
 * The ranges of `after` whose marks may differ from `before`'s: all of its new sections but the
 * blocks they took over from `before` unchanged (the same nodes, moved at most), which is where a
 * keystroke leaves all but a block or two. The gaps between blocks are included, since whatever
 * of the old text moved into them is stale. Null unless both trees are whole sectioned parses.
 */
export function changedRanges(before: Tree, after: Tree): { from: number; to: number }[] | null {
  if (!before.children.length || !before.children.every(isSection) || !after.children.every(isSection)) return null;
  const keptSections = new Set<Tree | TreeBuffer>(after.children);
  const oldSections = new Set<Tree | TreeBuffer>(before.children);
  const oldBlocks = new Set<Tree | TreeBuffer>();
  for (const section of before.children) if (!keptSections.has(section)) eachBlock(section, 0, (block) => oldBlocks.add(block));
  const ranges: { from: number; to: number }[] = [];
  const addRange = (from: number, to: number) => {
    if (from >= to) return;
    const last = ranges.at(-1);
    if (last && last.to >= from) last.to = to;
    else ranges.push({ from, to });
  };
  after.children.forEach((section, i) => {
    if (oldSections.has(section)) return;
    const start = after.positions[i]!;
    let at = start;
    eachBlock(section, start, (block, from) => {
      if (!oldBlocks.has(block)) return;
      addRange(at, from);
      at = from + block.length;
    });
    addRange(at, start + section.length);
  });
  return ranges;
}

/** The named nodes under `node`, stepping through the anonymous ones that group them. */
function eachBlock(node: Tree, from: number, f: (block: Tree | TreeBuffer, from: number) => void): void {
  node.children.forEach((child, i) => {
    const at = from + node.positions[i]!;
    if (child instanceof Tree && child.type.isAnonymous) eachBlock(child, at, f);
    else f(child, at);
  });
}

interface OpenSection {
  parse: PartialParse;
  from: number;
  to: number;
  /** Told to stop before its end: its tree, nested languages included, may be cut short anywhere. */
  stopped: boolean;
}

class SectionedParse implements PartialParse {
  parsedPos = 0;
  stoppedAt: number | null = null;
  private readonly children: Tree[] = [];
  private readonly positions: number[] = [];
  /** Old sections whose text is unchanged, by their start in the new text. */
  private readonly reusable = new Map<number, Tree>();
  /** Those starts, ascending. */
  private readonly reusableStarts: number[] = [];
  private passedStarts = 0;
  /** Where the old parse's last section, the one that ran to the end of the note, starts now. */
  private lastSectionFrom = Infinity;
  private current: OpenSection | null = null;
  /** Told to stop, the parse ended on a section cut short; nothing may follow it. */
  private endedShort = false;
  /**
   * What that section's parse noted on its tree about where it stopped; the whole tree carries it,
   * since that is where the next parse looks for it, so that nested languages cut short are parsed again.
   */
  private stopNotes: Tree["propValues"] = [];
  private docType: NodeType | null = null;

  constructor(
    private readonly parser: SectionedParser,
    private readonly input: Input,
    private readonly fragments: readonly TreeFragment[],
  ) {
    this.collectReusable();
  }

  advance(): Tree | null {
    if (this.current) return this.stepSection(this.current);
    const pos = this.parsedPos;
    const stopped = this.stoppedAt !== null && pos >= this.stoppedAt;
    if (this.endedShort || (this.children.length > 0 && (pos >= this.input.length || stopped))) return this.finish();
    const old = this.reusable.get(pos);
    if (old && this.fitsHere(pos, old)) this.add(old, pos);
    else this.current = this.openSection(pos, this.sectionEnd(pos));
    return null;
  }

  stopAt(pos: number): void {
    this.stoppedAt = pos;
    // The section being parsed stops too: told to stop, the editor waits for the tree on the spot.
    if (this.current && pos < this.current.to) {
      this.current.parse.stopAt(pos);
      this.current.stopped = true;
    }
  }

  private openSection(from: number, to: number): OpenSection {
    const parse = this.parser.inner.startParse(this.input, this.fragments, [{ from, to }]);
    const stopped = this.stoppedAt !== null && this.stoppedAt < to;
    if (stopped) parse.stopAt(this.stoppedAt!);
    return { parse, from, to, stopped };
  }

  private stepSection(section: OpenSection): Tree | null {
    const tree = section.parse.advance();
    if (!tree) {
      this.parsedPos = Math.max(this.parsedPos, Math.min(section.parse.parsedPos, section.to));
      return null;
    }
    this.current = null;
    this.docType ??= tree.type;
    const node = new Tree(NodeType.none, tree.children, tree.positions, tree.length);
    const closed = !section.stopped && endsClosed(tree, this.input, section.from);
    const runsOn = !closed && section.to < this.input.length;
    if (section.stopped || (runsOn && this.stoppedAt !== null)) {
      // Stopped part way, or open at its end while told to stop: it stands only in this partial
      // tree and is never taken again as a section (the inner parser still takes its blocks again).
      this.endedShort = true;
      this.stopNotes = tree.propValues;
      this.add(node, section.from);
      return null;
    }
    if (runsOn) {
      // A block runs on into the next section: parse a longer section (at least twice as long, so
      // a fence left open near the top of a long note costs a few parses rather than one per section).
      this.current = this.openSection(section.from, this.boundaryFrom(section.from + 2 * (section.to - section.from)));
      return null;
    }
    sectionClosed.set(node, closed);
    if (section.to === this.input.length) lastSections.add(node);
    this.add(node, section.from);
    return null;
  }

  private add(section: Tree, from: number): void {
    this.children.push(section);
    this.positions.push(from);
    this.parsedPos = from + section.length;
  }

  private finish(): Tree {
    return new Tree(this.docType ?? NodeType.none, this.children, this.positions, this.parsedPos, this.stopNotes);
  }

  /** An unchanged old section can stand here if whatever follows it still starts a section. */
  private fitsHere(from: number, section: Tree): boolean {
    const to = from + section.length;
    if (to >= this.input.length) return to === this.input.length;
    return (sectionClosed.get(section) ?? false) && startsSection(this.input, to);
  }

  /**
   * Where a new section from `from` ends: at the next old section that still starts at a boundary,
   * so that the old sections after an edit are taken again, unless that is far off and a boundary
   * comes sooner past the section length.
   */
  private sectionEnd(from: number): number {
    const next = this.nextReusableStart(from);
    if (next !== null && next <= from + 4 * this.parser.sectionLength) return next;
    return this.boundaryFrom(from + this.parser.sectionLength, next);
  }

  /** The first boundary from `pos` on, looked for no further than the old section at `next`. */
  private boundaryFrom(pos: number, next = this.nextReusableStart(pos)): number {
    // Text the old parse read as its last section, running to the end of the note, or text past where
    // this parse is to stop, is searched only so far: keystrokes in a long stretch without headings
    // at the end of a note, or in a note not yet parsed to its end, do not each read on to the end.
    const searchAll = pos < this.lastSectionFrom && this.stoppedAt === null;
    const limit = next ?? (searchAll ? this.input.length : pos + SEARCH_LIMIT);
    return boundaryAfter(this.input, pos, Math.min(limit, this.input.length)) ?? next ?? this.input.length;
  }

  /** The first old section after `pos` that still starts at a boundary. */
  private nextReusableStart(pos: number): number | null {
    const starts = this.reusableStarts;
    // Sections are cut in order, so the starts already passed are never looked at again.
    while (this.passedStarts < starts.length && starts[this.passedStarts]! <= pos) this.passedStarts++;
    for (let i = this.passedStarts; i < starts.length; i++) if (startsSection(this.input, starts[i]!)) return starts[i]!;
    return null;
  }

  private collectReusable(): void {
    for (const fragment of this.fragments) {
      const { tree, offset } = fragment;
      for (let i = 0; i < tree.children.length; i++) {
        const section = tree.children[i];
        if (!isSection(section)) continue;
        this.docType = tree.type;
        const from = tree.positions[i]! - offset;
        if (lastSections.has(section) && from >= fragment.from && from <= fragment.to) this.lastSectionFrom = Math.min(this.lastSectionFrom, from);
        if (from >= fragment.from && from + section.length <= fragment.to && !this.reusable.has(from)) {
          this.reusable.set(from, section);
          this.reusableStarts.push(from);
        }
      }
    }
    this.reusableStarts.sort((a, b) => a - b);
  }
}

/** Whether the section tree `tree` at `from` leaves no block open into its last, blank line. */
function endsClosed(tree: Tree, input: Input, from: number): boolean {
  const last = tree.children.at(-1);
  if (!last) return true;
  const tail = input.read(from + tree.positions.at(-1)! + last.length, from + tree.length);
  // The last block ends before the line break that precedes the blank line.
  return /\n[ \t]*\n[ \t]*$/.test(tail) || tree.length === 0;
}

const HEADING_START = /^#{1,6}[ \t\n]/;
/** How far back a boundary looks for its blank line; a longer run of spaces is simply no boundary. */
const LOOK_BACK = 256;

/** Whether a section may start at `pos`: a heading in the first column, after a blank line. */
export function startsSection(input: Input, pos: number): boolean {
  if (pos <= 0 || pos >= input.length) return false;
  if (!HEADING_START.test(input.read(pos, Math.min(input.length, pos + 8)))) return false;
  // Most blank lines are empty: two line breaks settle it without reading further back.
  if (pos >= 2 && input.read(pos - 2, pos) === "\n\n") return true;
  const before = input.read(Math.max(0, pos - LOOK_BACK), pos);
  // The blank line is the text's first line, or follows a line break.
  return (before.length === pos ? /(?:^|\n)[ \t]*\n$/ : /\n[ \t]*\n$/).test(before);
}

const WINDOW = 16_384;
/** How far a search for the next boundary reads through text the old parse held as one section. */
const SEARCH_LIMIT = 65_536;
const BOUNDARY = /(?:^|\n)[ \t]*\n(?=#{1,6}[ \t\n])/g;

/** The first section start at or after `pos` and before `stop`, or null. */
export function boundaryAfter(input: Input, pos: number, stop = input.length): number | null {
  // Windows overlap so that a boundary across two of them is still seen whole.
  for (let from = Math.max(0, pos - LOOK_BACK); from < stop; from += WINDOW - LOOK_BACK) {
    const text = input.read(from, Math.min(input.length, from + WINDOW));
    BOUNDARY.lastIndex = 0;
    for (let m; (m = BOUNDARY.exec(text)); ) {
      const start = from + m.index + m[0].length;
      if (start >= stop) return null;
      // Each candidate is held to the same rule as a start checked on its own.
      if (start >= pos && startsSection(input, start)) return start;
    }
  }
  return null;
}
