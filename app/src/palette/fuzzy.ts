// Fuzzy matching of palette queries: characters of the query in order, anywhere in the text, with
// runs of neighbouring matches and a match at the very start worth more.

export interface FuzzyMatch {
  score: number;
  positions: number[];
}

/**
 * The text in lower case with every character at its own index, so that matched positions can be
 * marked in the original: a character whose lower case is longer (İ) keeps its own form.
 */
function lowerInPlace(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let out = "";
  for (let i = 0; i < text.length; i++) {
    const unit = text[i]!.toLowerCase();
    out += unit.length === 1 ? unit : text[i];
  }
  return out;
}

/** The score and matched positions of `query` in `text`, or null when some character is missing. */
export function fuzzyScore(text: string, query: string): FuzzyMatch | null {
  if (query === "") return { score: 0, positions: [] };
  const hay = lowerInPlace(text);
  const needle = query.toLowerCase();
  const positions: number[] = [];
  let score = 0;
  let run = 0;
  let from = 0;
  for (const ch of needle) {
    const at = hay.indexOf(ch, from);
    if (at < 0) return null;
    const previous = positions.at(-1);
    run = previous !== undefined && at === previous + 1 ? run + 1 : 0;
    score += 1 + 2 * run + (at === 0 ? 3 : 0);
    positions.push(at);
    from = at + ch.length;
  }
  return { score, positions };
}

export interface Ranked<T> {
  item: T;
  positions: number[];
}

/** The items that match, best score first; equal scores keep the list's order. */
export function rankByFuzzy<T>(items: readonly T[], textOf: (item: T) => string, query: string): Ranked<T>[] {
  const scored: (Ranked<T> & { score: number })[] = [];
  for (const item of items) {
    const match = fuzzyScore(textOf(item), query);
    if (match) scored.push({ item, positions: match.positions, score: match.score });
  }
  // Array.prototype.sort is stable, so ties stay in list order.
  scored.sort((a, b) => b.score - a.score);
  return scored.map(({ item, positions }) => ({ item, positions }));
}

/**
 * The text as DOM nodes with the matched characters wrapped in `mark` elements. Titles and paths
 * are user data, so they only ever become text nodes.
 */
export function highlightMatches(doc: Document, text: string, positions: readonly number[]): Node[] {
  const marked = new Set(positions);
  const nodes: Node[] = [];
  let plain = "";
  for (let i = 0; i < text.length; i++) {
    if (!marked.has(i)) {
      plain += text[i];
      continue;
    }
    if (plain) nodes.push(doc.createTextNode(plain));
    plain = "";
    const mark = doc.createElement("mark");
    mark.textContent = text[i]!;
    nodes.push(mark);
  }
  if (plain) nodes.push(doc.createTextNode(plain));
  return nodes;
}
