// Metadata changes and the reading of a model's tag suggestions. Nothing here touches the DOM.
import type { FileEntry } from "../model";
import { VAULT_PREFIX } from "../model";

/** A change of a note's metadata; an absent key keeps the note's value, a null status clears it. */
export interface MetaChange {
  tags?: string[];
  status?: string | null;
  pinned?: boolean;
}

export interface NoteMeta {
  tags: string[];
  status: string | null;
  pinned: boolean;
}

export const ENCRYPTED_META = "metadata is not available for encrypted notes";
export const SAVE_FIRST = "save the note before changing its metadata";

/**
 * Whether a note's metadata may be written: front matter written into a protected note would
 * land before its envelope, and a note of the encrypted vault has no file of its own.
 */
export const metadataAllowed = (entry: FileEntry): boolean => !entry.encrypted && !entry.path.startsWith(VAULT_PREFIX);

export function mergeMeta(entry: NoteMeta, change: MetaChange): NoteMeta {
  return {
    tags: change.tags ?? entry.tags,
    status: change.status !== undefined ? change.status : entry.status,
    pinned: change.pinned ?? entry.pinned,
  };
}

/** Adds the tag when it is new; removes it from every note when all have it. */
export function toggleTagChange(targets: readonly FileEntry[], tag: string): (e: FileEntry) => MetaChange {
  const allHave = targets.every((e) => e.tags.includes(tag));
  if (allHave) return (e) => ({ tags: e.tags.filter((t) => t !== tag) });
  return (e) => ({ tags: e.tags.includes(tag) ? e.tags : [...e.tags, tag] });
}

/** The tag typed into the popover: trimmed, one leading "#" removed. */
export function typedTag(text: string): string {
  const trimmed = text.trim();
  return trimmed.startsWith("#") ? trimmed.slice(1) : trimmed;
}

const TAG = /^[a-z0-9][a-z0-9_-]*$/;
const MAX_TAG = 30;

function pieces(text: string): string[] {
  if (text.startsWith("[")) {
    try {
      const parsed: unknown = JSON.parse(text);
      if (Array.isArray(parsed)) return parsed.map((v) => String(v));
    } catch {
      // Not JSON after all: read it as a list.
    }
  }
  return text.split(/[,\n]/);
}

/** The tags of a model's reply, cleaned up, in reply order without repeats. */
export function parseAiTags(reply: string): string[] {
  const text = reply
    .trim()
    .replace(/^```[A-Za-z]*\r?\n?/, "")
    .replace(/```\s*$/, "")
    .trim();
  const tags: string[] = [];
  for (const piece of pieces(text)) {
    const tag = piece
      .replace(/^[\s#\-*•\d.]+/, "")
      .replace(/[.\s]+$/, "")
      .trim()
      .toLowerCase()
      .replace(/\s+/g, "-");
    if (tag !== "" && [...tag].length <= MAX_TAG && TAG.test(tag) && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

/** The first `limit` UTF-16 units of a text, one fewer when the cut would split a surrogate pair. */
export function cutText(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const last = text.charCodeAt(limit - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
}

/** The note's tags followed by the new ones, or null when nothing new was suggested. */
export function withNewTags(current: readonly string[], suggested: readonly string[]): string[] | null {
  const added = suggested.slice(0, 6).filter((t, i, all) => !current.includes(t) && all.indexOf(t) === i);
  return added.length === 0 ? null : [...current, ...added];
}
