// @vitest-environment jsdom
// The palette: scoring and ordering, the files cap, matches shown as text, keys in the input.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { fuzzyScore, highlightMatches } from "../../src/palette/fuzzy";
import { BUILTIN_COUNT, paletteCommands } from "../../src/palette/commands";
import { FILES_LIMIT, buildPalette, closePalette, openPalette, paletteItems } from "../../src/palette/palette";
import type { NoteEntry } from "../../src/documents/state";

const note = (rel: string, title = rel): NoteEntry => ({ path: `/n/${rel}`, rel, name: rel, title });

describe("fuzzyScore", () => {
  it.each([
    ["abc", "abc", 12, [0, 1, 2]],
    ["xaxbxc", "abc", 3, [1, 3, 5]],
    ["Toggle Theme", "tt", 5, [0, 7]],
    ["Export to HTML", "tt", 2, [5, 7]],
    ["anything", "", 0, []],
    ["ABC", "ab", 7, [0, 1]],
    ["İx", "x", 1, [1]],
  ])("%s with %s", (text, query, score, positions) => {
    expect(fuzzyScore(text, query)).toEqual({ score, positions });
  });

  it("misses when a character is absent or out of order", () => {
    expect(fuzzyScore("abc", "abd")).toBeNull();
    expect(fuzzyScore("abc", "ca")).toBeNull();
    expect(fuzzyScore("aa", "aaa")).toBeNull();
  });
});

describe("palette items", () => {
  it("lists every command in table order for an empty command query", () => {
    const items = paletteItems(">", []);
    expect(items).toHaveLength(paletteCommands.length);
    expect(BUILTIN_COUNT).toBe(23);
    expect(items.map((i) => (i.kind === "command" ? i.command.title : ""))).toEqual(paletteCommands.map((c) => c.title));
  });

  it("puts the titles starting with t first for tt, ties in table order", () => {
    const titles = paletteItems(">  tt ", []).map((i) => (i.kind === "command" ? i.command.title : ""));
    expect(titles.slice(0, 2)).toEqual(["Toggle Note List", "Toggle Theme"]);
    expect(titles.indexOf("Export to HTML")).toBeLessThan(titles.indexOf("Insert table"));
    expect(titles.indexOf("Toggle Theme")).toBeLessThan(titles.indexOf("Export to HTML"));
  });

  it("caps files at 50 in list order and finds nothing for an absent character", () => {
    const files = Array.from({ length: 60 }, (_, i) => note(`n${i}.md`));
    const items = paletteItems("", files);
    expect(items).toHaveLength(FILES_LIMIT);
    expect(items.map((i) => (i.kind === "file" ? i.entry.rel : ""))).toEqual(files.slice(0, 50).map((f) => f.rel));
    expect(paletteItems("q", files)).toEqual([]);
  });
});

describe("the palette in the page", () => {
  const opened: string[] = [];
  let files: NoteEntry[] = [];
  let root: HTMLElement;
  const input = () => document.getElementById("palInput") as HTMLInputElement;
  const rows = () => [...document.querySelectorAll<HTMLElement>("#palList .pal-item")];
  const key = (k: string) => input().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));

  beforeEach(() => {
    document.body.innerHTML = '<div id="palette" class="hidden"></div>';
    root = document.getElementById("palette")!;
    opened.length = 0;
    files = [note("a/<b>x</b>.md", "<img src=x onerror=alert(1)>"), note("b.md")];
    buildPalette(root, { files: () => files, openPath: (p) => opened.push(p) });
  });

  it("shows paths and titles as text, with matched characters marked", () => {
    openPalette(false);
    input().value = "bx";
    input().dispatchEvent(new Event("input"));
    const first = rows()[0]!;
    expect(first.querySelector(".a")!.textContent).toBe("a/<b>x</b>.md");
    expect(first.querySelector(".a b")).toBeNull();
    expect([...first.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(["b", "x"]);
    expect(first.querySelector(".b")!.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(first.querySelector("img")).toBeNull();
  });

  it("keeps the selection within the list and opens the selected note on Enter", () => {
    openPalette(false);
    key("ArrowUp");
    expect(rows()[0]!.classList.contains("sel")).toBe(true);
    key("ArrowDown");
    key("ArrowDown");
    expect(rows()[1]!.classList.contains("sel")).toBe(true);
    key("Enter");
    expect(opened).toEqual(["/n/b.md"]);
    expect(root.classList.contains("hidden")).toBe(true);
  });

  it("shows No matches, and Enter then keeps it open", () => {
    openPalette(false);
    input().value = "zzz";
    input().dispatchEvent(new Event("input"));
    expect(document.querySelector(".pal-empty")!.textContent).toBe("No matches");
    key("Enter");
    expect(root.classList.contains("hidden")).toBe(false);
  });

  it("closes on Escape without the window seeing the key, and shows a command's hint", () => {
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    openPalette(true);
    expect(input().value).toBe(">");
    expect(rows()[0]!.querySelector(".kbd")!.textContent).toBe("⌘N");
    key("Escape");
    expect(root.classList.contains("hidden")).toBe(true);
    expect(seen).not.toHaveBeenCalled();
    // A second Escape still aimed at the closed palette's box goes on to the window.
    key("Escape");
    expect(seen).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", seen);
    closePalette();
  });

  it("closes on a press on the backdrop only", () => {
    openPalette(false);
    root.querySelector(".pal-box")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(root.classList.contains("hidden")).toBe(false);
    root.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(root.classList.contains("hidden")).toBe(true);
  });
});

it("highlightMatches never turns text into markup", () => {
  const holder = document.createElement("span");
  holder.append(...highlightMatches(document, "<&>", [1]));
  expect(holder.innerHTML).toBe("&lt;<mark>&amp;</mark>&gt;");
});
