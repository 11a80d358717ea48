// The page's font stacks name families for every desktop the page may run on. In the window, the
// families no installed font answers to are left out before the style sheet first applies: the
// engine would otherwise ask the font configuration for each of them again at every size and weight
// of text it draws, for the same result, since such a family is passed over anyway.

/** The window's answer to which families an installed font answers to (window.__quorinFonts). */
export interface FontQuery {
  resolving(families: string[]): string[];
}

/** Keywords that name no family but the desktop's default of a kind, always kept. */
const GENERIC = new Set(["serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "emoji", "math"]);

interface StackEntry {
  /** As written in the stack, quotes and all. */
  written: string;
  /** The family's name, or null for a generic keyword. */
  family: string | null;
}

function entriesOf(stack: string): StackEntry[] {
  return stack
    .split(",")
    .map((part) => part.trim())
    .filter((written) => written !== "")
    .map((written): StackEntry => {
      const quoted = /^(["'])(.*)\1$/.exec(written);
      if (quoted) return { written, family: quoted[2] ?? "" };
      const name = written.replace(/\s+/g, " ");
      return { written, family: GENERIC.has(name.toLowerCase()) ? null : name };
    });
}

/** The families a stack names, generic keywords left out. */
export function stackFamilies(stack: string): string[] {
  return entriesOf(stack).flatMap((entry) => (entry.family === null ? [] : [entry.family]));
}

/** The stack without the families `resolves` turns down; null when it keeps them all or none. */
export function narrowedStack(stack: string, resolves: (family: string) => boolean): string | null {
  const entries = entriesOf(stack);
  const kept = entries.filter((entry) => entry.family === null || resolves(entry.family));
  if (kept.length === entries.length || kept.length === 0) return null;
  return kept.map((entry) => entry.written).join(", ");
}

/**
 * Sets each custom property of `stacks` (name to the stack the style sheet gives it) on `root` to
 * its stack narrowed by the window's answer; without the window's question, or when it fails,
 * nothing changes.
 */
export function narrowFontStacks(root: HTMLElement, stacks: Record<string, string>, query: FontQuery | undefined): void {
  if (query === undefined) return;
  const families = [...new Set(Object.values(stacks).flatMap(stackFamilies))];
  if (families.length === 0) return;
  let found: Set<string>;
  try {
    found = new Set(query.resolving(families));
  } catch {
    return; // the style sheet's stacks stay as they are
  }
  for (const [property, stack] of Object.entries(stacks)) {
    const narrowed = narrowedStack(stack, (family) => found.has(family));
    if (narrowed !== null) root.style.setProperty(property, narrowed);
  }
}
