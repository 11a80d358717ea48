// The header's one-line status and the path bar under the editor.
import { el } from "./page";

/** Replaces the status line; the text stays until the next one. */
export function setStatus(text: string): void {
  el("status").textContent = text;
}

/** What the path bar says for the current note and the open folder. */
export function pathBarText(path: string | null, folderRoot: string | null): string {
  if (path !== null) return path.startsWith("vault:") ? `${path.slice("vault:".length)}  · encrypted` : path;
  if (folderRoot) return `${folderRoot}  · no file open`;
  return "No file open";
}

export function setPathBar(path: string | null, folderRoot: string | null): void {
  const text = pathBarText(path, folderRoot);
  const bar = el("pathbarText");
  bar.textContent = text;
  bar.setAttribute("title", text);
}

/** The last segment of a path ("/" or "\\" separated, trailing separators ignored). */
export function baseName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return cut < 0 ? trimmed || path : trimmed.slice(cut + 1);
}

/** The path without its last segment, or null when it has no separator. */
export function parentDir(path: string): string | null {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? null : path.slice(0, cut);
}
