// The folder browser's data and the rules behind its drawing: entries, the folder tree, filters,
// sorting, relative ages, tag colours, headings and the card selection. Nothing here touches the DOM.
import type { NoteEntry } from "../documents/state";
import type { SearchHit } from "../plugins/host/types";

/** One note of the open folder, or of the unlocked encrypted vault ("vault:" paths). */
export interface FileEntry extends NoteEntry {
  modified: number;
  excerpt: string;
  tags: string[];
  status: string | null;
  pinned: boolean;
  encrypted: boolean;
  tasksDone: number;
  tasksTotal: number;
}

/** One note of the encrypted vault as the vault listing gives it. */
export interface VaultListEntry {
  rel: string;
  title: string;
  excerpt: string;
  modified: number;
  tags?: string[] | null;
  status?: string | null;
  pinned?: boolean | null;
}

/** One matching note of a search: the record of the folder search and of plugins' searches. */
export type { SearchHit };

export interface NoteStatus {
  id: string;
  label: string;
  colour: string;
}

export const noteStatuses: readonly NoteStatus[] = [
  { id: "active", label: "Active", colour: "#3fb950" },
  { id: "on-hold", label: "On Hold", colour: "#d29922" },
  { id: "completed", label: "Completed", colour: "#539bf5" },
  { id: "dropped", label: "Dropped", colour: "#8b949e" },
];

export const statusById = (id: string | null): NoteStatus | undefined =>
  id === null ? undefined : noteStatuses.find((s) => s.id === id);

export type SortMode = "modified" | "title" | "oldest";

export const sortModes: readonly { id: SortMode; label: string }[] = [
  { id: "modified", label: "Modified" },
  { id: "title", label: "Title" },
  { id: "oldest", label: "Oldest" },
];

export function nextSortMode(mode: SortMode): SortMode {
  const at = sortModes.findIndex((m) => m.id === mode);
  return sortModes[(at + 1) % sortModes.length]?.id ?? "modified";
}

export const VAULT_PREFIX = "vault:";

export function vaultEntryToFile(entry: VaultListEntry): FileEntry {
  const segments = entry.rel.split(/[/\\]/);
  return {
    name: segments[segments.length - 1] || entry.rel,
    path: VAULT_PREFIX + entry.rel,
    rel: entry.rel,
    modified: entry.modified,
    title: entry.title,
    excerpt: entry.excerpt,
    tags: Array.isArray(entry.tags) ? entry.tags : [],
    status: entry.status ?? null,
    pinned: entry.pinned === true,
    encrypted: true,
    tasksDone: 0,
    tasksTotal: 0,
  };
}

// One collator for every sort by name: localeCompare builds the locale's rules again on each call,
// which a title sort of thousands of notes makes tens of thousands of times.
let collator: Intl.Collator | null = null;
/** The locale's string comparison, as localeCompare without arguments gives it. */
export const compareText = (a: string, b: string): number => (collator ??= new Intl.Collator()).compare(a, b);

export interface FolderNode {
  name: string;
  dirs: Map<string, FolderNode>;
  files: FileEntry[];
  expanded: boolean;
}

const newNode = (name: string): FolderNode => ({ name, dirs: new Map(), files: [], expanded: false });

export function buildFolderTree(entries: readonly FileEntry[]): FolderNode {
  const root = newNode("");
  for (const entry of entries) {
    const segments = entry.rel.split("/");
    let node = root;
    for (const name of segments.slice(0, -1)) {
      let child = node.dirs.get(name);
      if (!child) {
        child = newNode(name);
        node.dirs.set(name, child);
      }
      node = child;
    }
    node.files.push(entry);
  }
  return root;
}

/** Entries in the folder and in every folder below it. */
export function folderCount(node: FolderNode): number {
  let count = node.files.length;
  for (const child of node.dirs.values()) count += folderCount(child);
  return count;
}

/** The sub-folders of a node in display order. */
export function sortedDirs(node: FolderNode): FolderNode[] {
  return [...node.dirs.values()].sort((a, b) => compareText(a.name, b.name));
}

export interface NoteFilters {
  folder: string;
  pinnedOnly: boolean;
  status: string | null;
  tag: string | null;
}

export function filterNotes(files: readonly FileEntry[], f: NoteFilters): FileEntry[] {
  const prefix = f.folder === "" ? "" : `${f.folder}/`;
  return files.filter(
    (e) =>
      (prefix === "" || e.rel.startsWith(prefix)) &&
      (!f.pinnedOnly || e.pinned) &&
      (f.status === null || e.status === f.status) &&
      (f.tag === null || e.tags.includes(f.tag)),
  );
}

export function sortNotes(notes: readonly FileEntry[], mode: SortMode): FileEntry[] {
  const sorted = [...notes];
  if (mode === "title") sorted.sort((a, b) => compareText(a.title, b.title));
  else if (mode === "oldest") sorted.sort((a, b) => a.modified - b.modified);
  else sorted.sort((a, b) => b.modified - a.modified);
  // Array.prototype.sort is stable, so each group keeps the order above.
  return sorted.sort((a, b) => Number(b.pinned) - Number(a.pinned));
}

const MINUTE = 60;
const HOUR = 3_600;
const DAY = 86_400;
const WEEK = 604_800;

/** The age of a modification time (seconds since the epoch) in the card's words. */
export function relativeTime(modified: number, nowSeconds: number = Date.now() / 1000): string {
  if (modified === 0) return "";
  const age = nowSeconds - modified;
  if (age < MINUTE) return "just now";
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  if (age < WEEK) return `${Math.floor(age / DAY)}d ago`;
  return shortDate().format(new Date(modified * 1000));
}

// Building a date format is costly; a list of thousands of cards shares one.
let dateFormat: Intl.DateTimeFormat | null = null;
const shortDate = (): Intl.DateTimeFormat =>
  (dateFormat ??= new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" }));

/** The stored colour of a tag, else one derived from its UTF-16 code units. */
export function tagColour(tag: string, colours: Readonly<Record<string, string>> = {}): string {
  if (Object.hasOwn(colours, tag) && typeof colours[tag] === "string") return colours[tag];
  let h = 0;
  for (let i = 0; i < tag.length; i++) h = (Math.imul(h, 31) + tag.charCodeAt(i)) >>> 0;
  return `hsl(${h % 360} 55% 48%)`;
}

/** A stored colour usable as a colour input's value. */
export const isHexColour = (value: string | undefined): value is string =>
  value !== undefined && /^#[0-9a-f]{6}$/i.test(value);

export interface HeadingEntry {
  level: number;
  text: string;
  line: number;
}

const FENCE = /^\s*(```|~~~)/;
const HEADING = /^(#{1,6})\s+(\S.*)$/;

export function scanHeadings(text: string): HeadingEntry[] {
  const headings: HeadingEntry[] = [];
  let inFence = false;
  text.split("\n").forEach((line, index) => {
    if (FENCE.test(line)) {
      inFence = !inFence;
      return;
    }
    if (inFence) return;
    // Trailing white space goes first: "$" does not pass the "\r" of a line ended by "\r\n".
    const match = HEADING.exec(line.trimEnd());
    if (!match) return;
    const [, hashes = "", rest = ""] = match;
    const body = rest.replace(/\s+$/, "").replace(/\s*#+$/, "").trim();
    headings.push({ level: hashes.length, text: body, line: index + 1 });
  });
  return headings;
}

/** The folder part of a relative path: everything before its last "/", empty at the top. */
export function folderOf(rel: string): string {
  const cut = rel.lastIndexOf("/");
  return cut < 0 ? "" : rel.slice(0, cut);
}

/** The multi-selection of cards over the notes of the last drawing. */
export class CardSelection {
  paths = new Set<string>();
  visible: FileEntry[] = [];
  anchor = -1;

  private indexOf(path: string): number {
    return this.visible.findIndex((e) => e.path === path);
  }

  toggle(path: string): void {
    if (!this.paths.delete(path)) this.paths.add(path);
    this.anchor = this.indexOf(path);
  }

  extend(entry: FileEntry): void {
    const target = this.indexOf(entry.path);
    const from = this.anchor === -1 ? target : this.anchor;
    for (let i = Math.min(from, target); i <= Math.max(from, target); i++) {
      const note = this.visible[i];
      if (note) this.paths.add(note.path);
    }
    this.anchor = target;
  }

  clear(): void {
    this.paths.clear();
    this.anchor = -1;
  }

  /** The notes a card's menu acts on: the selection when the card is part of a larger one. */
  targets(entry: FileEntry): FileEntry[] {
    if (this.paths.has(entry.path) && this.paths.size > 1) return this.visible.filter((e) => this.paths.has(e.path));
    return [entry];
  }
}

/** Appends a provider's hits whose paths were not among the hits collected before its turn. */
export function appendNewHits(collected: SearchHit[], extra: readonly SearchHit[]): SearchHit[] {
  const seen = new Set(collected.map((h) => h.path));
  return [...collected, ...extra.filter((h) => !seen.has(h.path))];
}

export const plural = (n: number, word: string, pluralWhen = n !== 1): string => `${n} ${word}${pluralWhen ? "s" : ""}`;
