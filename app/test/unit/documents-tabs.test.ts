import { describe, expect, it } from "vitest";
import { closeTabIn, tabForDigit, tabTitle, tabTooltip } from "../../src/documents/tabs";
import { baseName, pathBarText } from "../../src/ui/status";

describe("closing a tab", () => {
  const tabs = ["a", "b", "c"];
  it.each([
    // closed, current, tabs after, tab opened next
    ["b", "b", ["a", "c"], "c"], // the tab that took its place
    ["c", "c", ["a", "b"], "b"], // the last one: the one before it
    ["a", "a", ["b", "c"], "b"],
    ["a", "c", ["b", "c"], null], // not current: nothing opens
  ])("closing %s while %s is current", (closed, current, rest, next) => {
    expect(closeTabIn(tabs, closed, current)).toEqual({ tabs: rest, next });
  });

  it("empties the bar when the only tab closes, and ignores unknown paths", () => {
    expect(closeTabIn(["a"], "a", "a")).toEqual({ tabs: [], next: null });
    expect(closeTabIn(tabs, "zzz", "a")).toBeNull();
  });
});

describe("tab labels", () => {
  it("takes the file list's title, else the base name without .md in any case", () => {
    const files = [{ path: "/n/a.md", rel: "a.md", name: "a.md", title: "Alpha" }, { path: "/n/b.md", rel: "b.md", name: "b.md", title: "" }];
    expect(tabTitle("/n/a.md", files)).toBe("Alpha");
    expect(tabTitle("/n/b.md", files)).toBe("b");
    expect(tabTitle("C:\\n\\Notes.MD", [])).toBe("Notes");
    expect(tabTitle("vault:trips/x.markdown", [])).toBe("x.markdown");
  });

  it("names the key of the first nine tabs only", () => {
    expect(tabTooltip("a", 0)).toBe("a  (⌘1)");
    expect(tabTooltip("a", 8)).toBe("a  (⌘9)");
    expect(tabTooltip("a", 9)).toBe("a");
  });

  it("maps digits to tabs and lets other keys through", () => {
    expect(tabForDigit(["a", "b", "c"], "2")).toBe("b");
    expect(tabForDigit(["a", "b", "c"], "5")).toBeNull();
    expect(tabForDigit(["a"], "0")).toBeNull();
  });
});

describe("path bar and base names", () => {
  it.each([
    [null, null, "No file open"],
    [null, "/home/u/notes", "/home/u/notes  · no file open"],
    ["vault:Journal/a.md", "/home/u/notes", "Journal/a.md  · encrypted"],
    ["/home/u/notes/a.md", null, "/home/u/notes/a.md"],
  ])("%j in %j reads %j", (path, root, text) => expect(pathBarText(path, root)).toBe(text));

  it.each([
    ["/a/b/c.md", "c.md"],
    ["C:\\x\\y.md", "y.md"],
    ["/a/dir/", "dir"],
    ["plain.md", "plain.md"],
  ])("base name of %j is %j", (path, name) => expect(baseName(path)).toBe(name));
});
