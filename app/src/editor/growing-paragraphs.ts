// A paragraph that grows line by line (text streamed in, or typed at the end of a long paragraph) has
// its inline content parsed again from its first line at every change. Most lines of prose hold no
// character that starts an inline construct able to reach past its own line (emphasis, code, links,
// HTML, strikethrough and the like); up to the last line break before the first such character the
// parse of each line depends on that line alone. That part's result is kept, and the next parse of
// the same paragraph, at the same place, reads only what comes after it.
import { Language, LanguageSupport } from "@codemirror/language";
import type { Element, MarkdownParser } from "@lezer/markdown";

/**
 * Characters whose constructs may reach across a line break or depend on text far behind them:
 * emphasis, code spans, HTML and `<…>` links, links and images, escapes (a hard break), strikethrough,
 * subscript and superscript. Entities, emoji names, bare URLs and e-mail addresses end at a line break.
 */
const REACHES_ACROSS_LINES = /[*_`<>[\]!\\~^]/;

/** Shorter paragraphs are parsed whole: keeping their parts would cost more than it saves. */
export const MIN_KEPT_LENGTH = 1024;
/** Paragraphs whose parts are kept at a time (by where they start). */
const KEPT_PARAGRAPHS = 16;

interface KeptPart {
  /** The paragraph's text up to and including a line break, free of those characters. */
  text: string;
  elements: readonly Element[];
}

/** The length of `text`'s leading part that reaches nothing across lines, ending just after a line break. */
function independentLength(text: string, from: number): number {
  const special = text.slice(from).search(REACHES_ACROSS_LINES);
  const end = special < 0 ? text.length : from + special;
  return text.lastIndexOf("\n", end - 1) + 1;
}

/** The inline constructs the characters above account for; a parser with any other is left as it is. */
const KNOWN_INLINE = new Set(["Escape", "Entity", "InlineCode", "HTMLTag", "Emphasis", "Strikethrough", "HardBreak", "Link", "Image", "Autolink", "Subscript", "Superscript", "Emoji", "LinkEnd"]);

/** `parser` with its inline parse keeping the independent leading lines of long paragraphs. */
export function withGrowingParagraphs(parser: MarkdownParser): MarkdownParser {
  // The parser's list of inline constructs is not in its typings; without it nothing is kept.
  const names = (parser as unknown as { inlineNames?: readonly string[] }).inlineNames;
  if (!Array.isArray(names) || !names.every((name) => KNOWN_INLINE.has(name))) return parser;
  const whole = parser.parseInline.bind(parser);
  const kept = new Map<number, KeptPart>();

  const keep = (offset: number, part: KeptPart) => {
    kept.delete(offset);
    if (kept.size >= KEPT_PARAGRAPHS) kept.delete(kept.keys().next().value!);
    kept.set(offset, part);
  };

  const parseInline = (text: string, offset: number): Element[] => {
    if (text.length < MIN_KEPT_LENGTH) return whole(text, offset);
    const known = kept.get(offset);
    const reuse = known !== undefined && text.startsWith(known.text);
    const from = reuse ? known.text.length : 0;
    const split = Math.max(from, independentLength(text, from));
    if (split === 0) return whole(text, offset);
    const leading = reuse ? [...known.elements] : [];
    if (split > from) leading.push(...whole(text.slice(from, split), offset + from));
    keep(offset, { text: text.slice(0, split), elements: leading });
    return split < text.length ? [...leading, ...whole(text.slice(split), offset + split)] : [...leading];
  };
  // The block parser calls back into the parser object it was started from, so a derived object
  // with its own parseInline takes the place of the original for every parse it starts.
  return Object.create(parser, { parseInline: { value: parseInline } }) as MarkdownParser;
}

/** `support` with its Markdown parser keeping the parse of a long paragraph's independent lines. */
export function growingParagraphs({ language, support }: LanguageSupport): LanguageSupport {
  const parser = withGrowingParagraphs(language.parser as MarkdownParser);
  return new LanguageSupport(new Language(language.data, parser, [], language.name), support);
}
