// Line prefixes of the format bar (headings, lists, tasks, quotes): a prefix replaces one of its
// own family at the start of the line and stands before a prefix of any other family.

const HEADING_PREFIX = /^#{1,6} $/;
const HEADING = /^\s*#{1,6}\s+/;
const QUOTE = /^\s*>\s+/;
const TASK = /^\s*[-*+] \[.\]\s+/;
const BULLET = /^\s*[-*+]\s+/;
const NUMBER = /^\s*\d+[.)]\s+/;

const LIST_PREFIXES = new Set(["- ", "1. ", "- [ ] "]);

function familyOf(prefix: string): RegExp[] {
  if (HEADING_PREFIX.test(prefix)) return [HEADING];
  if (prefix === "> ") return [QUOTE];
  if (LIST_PREFIXES.has(prefix)) return [TASK, BULLET, NUMBER];
  return [];
}

/** Length of the prefix of the same family at the start of `line` (leading whitespace included), 0 when none. */
export function existingPrefixLength(line: string, prefix: string): number {
  for (const pattern of familyOf(prefix)) {
    const match = pattern.exec(line);
    if (match) return match[0].length;
  }
  return 0;
}

/** The line with `prefix` set. */
export function withLinePrefix(line: string, prefix: string): string {
  return prefix + line.slice(existingPrefixLength(line, prefix));
}
