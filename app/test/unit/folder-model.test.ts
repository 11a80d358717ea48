import { describe, expect, it } from "vitest";
import {
  CardSelection,
  appendNewHits,
  buildFolderTree,
  filterNotes,
  folderCount,
  relativeTime,
  scanHeadings,
  sortNotes,
  tagColour,
  vaultEntryToFile,
  type SearchHit,
} from "../../src/folder/model";
import { note } from "./folder-fixtures";


describe("tagColour", () => {
  it.each([
    ["work", "hsl(1 55% 48%)"],
    ["ideas", "hsl(308 55% 48%)"],
    // Long tags overflow 32 bits: the hash must stay unsigned.
    ["a-rather-long-tag-name-that-overflows", `hsl(${[..."a-rather-long-tag-name-that-overflows"].reduce((h, c) => Number((BigInt(h) * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n), 0) % 360} 55% 48%)`],
  ])("derives the colour of %s", (tag, colour) => {
    expect(tagColour(tag)).toBe(colour);
  });

  it("prefers a stored colour and ignores names inherited from Object", () => {
    expect(tagColour("work", { work: "#112233" })).toBe("#112233");
    expect(tagColour("constructor", {})).toMatch(/^hsl\(\d+ 55% 48%\)$/);
  });
});

describe("relativeTime", () => {
  const now = 1_700_000_000;
  it.each([
    [0, ""],
    [now + 500, "just now"],
    [now - 59, "just now"],
    [now - 60, "1m ago"],
    [now - 90, "1m ago"],
    [now - 3_599, "59m ago"],
    [now - 3_600, "1h ago"],
    [now - 86_399, "23h ago"],
    [now - 86_400, "1d ago"],
    [now - 604_799, "6d ago"],
  ])("%d → %j", (modified, text) => {
    expect(relativeTime(modified, now)).toBe(text);
  });

  it("writes the short month and day from seven days on", () => {
    const modified = now - 8 * 86_400;
    const expected = new Date(modified * 1000).toLocaleDateString(undefined, { month: "short", day: "numeric" });
    expect(relativeTime(modified, now)).toBe(expected);
    expect(expected).not.toMatch(/ago/);
  });
});

describe("sorting and filtering", () => {
  const files = [
    note("c.md", { title: "Cedar", modified: 3 }),
    note("a.md", { title: "Ash", modified: 5, pinned: true }),
    note("e.md", { title: "Elm", modified: 1 }),
    note("b.md", { title: "Birch", modified: 4 }),
    note("d.md", { title: "Date", modified: 2, pinned: true }),
  ];

  it.each([
    ["title", ["Ash", "Date", "Birch", "Cedar", "Elm"]],
    ["modified", ["Ash", "Date", "Birch", "Cedar", "Elm"]],
    ["oldest", ["Date", "Ash", "Elm", "Cedar", "Birch"]],
  ] as const)("lists pinned notes first, each group by %s", (mode, titles) => {
    expect(sortNotes(files, mode).map((n) => n.title)).toEqual(titles);
  });

  it("keeps a folder's notes and its sub-folders', but not a sibling sharing the prefix", () => {
    const list = [note("work/a.md"), note("work/deep/b.md"), note("workshop/c.md"), note("top.md")];
    const kept = filterNotes(list, { folder: "work", pinnedOnly: false, status: null, tag: null });
    expect(kept.map((n) => n.rel)).toEqual(["work/a.md", "work/deep/b.md"]);
  });

  it("combines the pinned, status and tag filters", () => {
    const list = [
      note("1.md", { pinned: true, status: "active", tags: ["x"] }),
      note("2.md", { pinned: true, status: "active", tags: ["y"] }),
      note("3.md", { pinned: false, status: "active", tags: ["x"] }),
      note("4.md", { pinned: true, status: "dropped", tags: ["x"] }),
    ];
    const kept = filterNotes(list, { folder: "", pinnedOnly: true, status: "active", tag: "x" });
    expect(kept.map((n) => n.rel)).toEqual(["1.md"]);
  });
});

describe("folder tree", () => {
  it("counts the notes of a folder and of every folder below it", () => {
    const tree = buildFolderTree([note("a/x.md"), note("a/b/y.md"), note("a/b/c/z.md"), note("top.md"), note("d/w.md")]);
    expect(folderCount(tree)).toBe(5);
    expect(tree.files.map((f) => f.rel)).toEqual(["top.md"]);
    const a = tree.dirs.get("a")!;
    expect(folderCount(a)).toBe(3);
    expect(folderCount(a.dirs.get("b")!)).toBe(2);
    expect(a.expanded).toBe(false);
  });

  it("turns vault notes into entries with vault paths", () => {
    const entry = vaultEntryToFile({ rel: "deep/secret.md", title: "S", excerpt: "", modified: 2, tags: null, status: null, pinned: null });
    expect(entry).toMatchObject({ name: "secret.md", path: "vault:deep/secret.md", tags: [], pinned: false, encrypted: true, tasksTotal: 0 });
  });
});

describe("scanHeadings", () => {
  it.each([
    ["LF", "\n"],
    ["CRLF", "\r\n"],
  ])("skips fenced lines, strips closing hashes and numbers lines from one (%s)", (_name, lineBreak) => {
    const text = [
      "---",
      "tags: [a]",
      "---",
      "# Title ##",
      "```",
      "# not a heading",
      "~~~",
      "## Inside? no: the tilde line closed the backtick fence",
      "#no-space",
      "####### seven",
      "### Third  #  ",
      "# #",
      "  ```ts",
      "# hidden",
      "  ~~~",
      "# after",
    ].join(lineBreak);
    expect(scanHeadings(text)).toEqual([
      { level: 1, text: "Title", line: 4 },
      { level: 2, text: "Inside? no: the tilde line closed the backtick fence", line: 8 },
      { level: 3, text: "Third", line: 11 },
      { level: 1, text: "", line: 12 },
      { level: 1, text: "after", line: 16 },
    ]);
  });
});

describe("card selection", () => {
  const visible = ["a", "b", "c", "d", "e"].map((n) => note(`${n}.md`));

  it("extends from the anchor, adds without removing, and sets the anchor to the click", () => {
    const sel = new CardSelection();
    sel.visible = visible;
    sel.extend(visible[3]!);
    expect([...sel.paths]).toEqual(["/notes/d.md"]);
    sel.extend(visible[1]!);
    expect([...sel.paths].sort()).toEqual(["/notes/b.md", "/notes/c.md", "/notes/d.md"]);
    sel.toggle("/notes/c.md");
    expect(sel.paths.has("/notes/c.md")).toBe(false);
    sel.extend(visible[4]!);
    expect([...sel.paths].sort()).toEqual(["/notes/b.md", "/notes/c.md", "/notes/d.md", "/notes/e.md"]);
  });

  it("gives the menu the selection in list order only when the card is part of it", () => {
    const sel = new CardSelection();
    sel.visible = visible;
    sel.toggle("/notes/e.md");
    sel.toggle("/notes/a.md");
    sel.toggle("/notes/c.md");
    expect(sel.targets(visible[2]!).map((n) => n.rel)).toEqual(["a.md", "c.md", "e.md"]);
    expect(sel.targets(visible[1]!).map((n) => n.rel)).toEqual(["b.md"]);
    sel.clear();
    expect(sel.anchor).toBe(-1);
    expect(sel.targets(visible[2]!).map((n) => n.rel)).toEqual(["c.md"]);
  });
});

it("appends a provider's hits only for paths not seen before its turn", () => {
  const hit = (path: string): SearchHit => ({ path, rel: path, title: path, line: 1, preview: "", count: 1 });
  const merged = appendNewHits([hit("a")], [hit("a"), hit("b"), hit("b")]);
  expect(merged.map((h) => h.path)).toEqual(["a", "b", "b"]);
});
