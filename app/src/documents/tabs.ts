// Tab-bar rules that need no page: titles, tooltips and which tab follows a closed one.
import type { NoteEntry } from "./state";
import { baseName } from "../ui/status";

export function tabTitle(path: string, files: readonly NoteEntry[]): string {
  const entry = files.find((f) => f.path === path);
  if (entry?.title) return entry.title;
  return baseName(path).replace(/\.md$/i, "");
}

/** The tooltip: the first nine tabs also name their key. */
export function tabTooltip(title: string, index: number): string {
  return index < 9 ? `${title}  (⌘${index + 1})` : title;
}

/**
 * The tabs after closing `path`, and the tab to open when the closed one was current: the tab now
 * at the same position, else the one before it, else none.
 */
export function closeTabIn(
  tabs: readonly string[],
  path: string,
  current: string | null,
): { tabs: string[]; next: string | null } | null {
  const index = tabs.indexOf(path);
  if (index < 0) return null;
  const rest = tabs.filter((_, i) => i !== index);
  if (path !== current) return { tabs: rest, next: null };
  return { tabs: rest, next: rest[index] ?? rest[index - 1] ?? null };
}

/** The tab that Mod+digit selects, or null when there are fewer tabs. */
export function tabForDigit(tabs: readonly string[], key: string): string | null {
  if (!/^[1-9]$/.test(key)) return null;
  return tabs[Number(key) - 1] ?? null;
}
