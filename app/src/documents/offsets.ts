// Positions between the editor (UTF-16 code units) and the native layer (UTF-8 bytes). Texts are
// walked by code point; a lone surrogate counts as the three bytes of the replacement character
// that encoding writes for it.

const isHigh = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLow = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/**
 * UTF-8 bytes of the code point that starts at `i`; it spans two code units exactly when it takes
 * four bytes. A number rather than a pair, so that walking a long note allocates nothing.
 */
function utf8BytesAt(text: string, i: number): number {
  const unit = text.charCodeAt(i);
  if (unit < 0x80) return 1;
  if (unit < 0x800) return 2;
  if (isHigh(unit) && i + 1 < text.length && isLow(text.charCodeAt(i + 1))) return 4;
  return 3;
}

const unitsOf = (bytes: number) => (bytes === 4 ? 2 : 1);

export function utf8Length(text: string, from = 0, to = text.length): number {
  let bytes = 0;
  for (let i = from; i < to; ) {
    const n = utf8BytesAt(text, i);
    bytes += n;
    i += unitsOf(n);
  }
  return bytes;
}

/**
 * The editor position of a UTF-8 byte offset: the walk stops before the first code point at which
 * the byte count already reaches the offset, so an offset inside a character maps to the position
 * after it, and one past the end to the text's length.
 */
export function byteOffsetToIndex(text: string, byteOffset: number): number {
  return byteOffsetsToIndices(text, [byteOffset])[0] ?? 0;
}

/**
 * Many offsets at once, in one walk over the text; the result follows the order of `offsets`.
 * With `lineBreak` "\r\n", the editor holds each "\r\n" as one position, and the results are
 * such positions rather than indices into the text.
 */
export function byteOffsetsToIndices(text: string, offsets: readonly number[], lineBreak = "\n"): number[] {
  const order = offsets.map((_, k) => k).sort((a, b) => offsets[a]! - offsets[b]!);
  const result = new Array<number>(offsets.length);
  const pairedBreak = lineBreak === "\r\n";
  let bytes = 0;
  let i = 0;
  let breaks = 0; // "\r\n" pairs passed, each one position less than its two units
  for (const k of order) {
    const target = offsets[k]!;
    while (i < text.length && bytes < target) {
      if (pairedBreak && text.charCodeAt(i) === 13 && text.charCodeAt(i + 1) === 10) {
        bytes += 2;
        i += 2;
        breaks++;
        continue;
      }
      const n = utf8BytesAt(text, i);
      bytes += n;
      i += unitsOf(n);
    }
    result[k] = i - breaks;
  }
  return result;
}

export interface EditDto {
  start: number;
  end: number;
  replacement: string;
}

/**
 * The lengths, in UTF-16 units, of the longest common start and end of two texts. The start is
 * taken first and the end never overlaps it; neither cuts a surrogate pair.
 */
export function commonEnds(oldText: string, newText: string): { prefix: number; suffix: number } {
  const shorter = Math.min(oldText.length, newText.length);
  let p = 0;
  while (p < shorter && oldText.charCodeAt(p) === newText.charCodeAt(p)) p++;
  // A common high surrogate whose low half follows in either text starts two different characters.
  if (p > 0 && isHigh(oldText.charCodeAt(p - 1)) && (isLow(oldText.charCodeAt(p)) || isLow(newText.charCodeAt(p)))) {
    p--;
  }
  let s = 0;
  while (
    s < oldText.length - p &&
    s < newText.length - p &&
    oldText.charCodeAt(oldText.length - 1 - s) === newText.charCodeAt(newText.length - 1 - s)
  ) {
    s++;
  }
  if (
    s > 0 &&
    isLow(oldText.charCodeAt(oldText.length - s)) &&
    (isHigh(oldText.charCodeAt(oldText.length - s - 1)) || isHigh(newText.charCodeAt(newText.length - s - 1)))
  ) {
    s--;
  }
  return { prefix: p, suffix: s };
}

/** The one splice that turns `oldText` into `newText`, in UTF-8 byte offsets of `oldText`. */
export function computeSingleEdit(oldText: string, newText: string): EditDto {
  const { prefix: p, suffix: s } = commonEnds(oldText, newText);
  const start = utf8Length(oldText, 0, p);
  return {
    start,
    end: start + utf8Length(oldText, p, oldText.length - s),
    replacement: newText.slice(p, newText.length - s),
  };
}

/** The edit list of a save: empty when nothing changed. */
export function editsFor(oldText: string, newText: string): EditDto[] {
  const edit = computeSingleEdit(oldText, newText);
  return edit.start === edit.end && edit.replacement === "" ? [] : [edit];
}
