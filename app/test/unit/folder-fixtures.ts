import type { FileEntry } from "../../src/folder/model";

/** A plain note of the folder "/notes" with empty metadata unless given. */
export function note(rel: string, extra: Partial<FileEntry> = {}): FileEntry {
  return {
    name: rel.split("/").pop() ?? rel,
    path: `/notes/${rel}`,
    rel,
    title: rel.replace(/\.md$/, ""),
    modified: 0,
    excerpt: "",
    tags: [],
    status: null,
    pinned: false,
    encrypted: false,
    tasksDone: 0,
    tasksTotal: 0,
    ...extra,
  };
}
