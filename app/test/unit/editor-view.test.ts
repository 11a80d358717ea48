// @vitest-environment jsdom
// The editor on the page skeleton: bars, table group, counts, preferences and attached images.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorSelection } from "@codemirror/state";

const native = vi.hoisted(() => ({
  calls: [] as { cmd: string; args: Record<string, unknown> }[],
  fail: null as string | null,
}));

vi.mock("../../src/platform/ipc", () => ({
  Channel: class {},
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    native.calls.push({ cmd, args });
    if (native.fail !== null) throw native.fail;
    if (cmd === "save_asset") return `assets/${args.name as string}`;
    if (cmd === "import_asset") return "assets/picked.png";
    throw `${cmd}: not available`;
  }),
}));
vi.mock("../../src/platform/dialogs", () => ({ openDialog: vi.fn(async () => "/pics/holiday.photo.png"), saveDialog: vi.fn() }));
vi.mock("../../src/preview/render", () => ({ renderPreview: async () => {} }));

const html = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");

type Editor = typeof import("../../src/editor");
let ed: Editor;
let main: import("../../src/editor").MarkdownEditorHandle;
let docState: typeof import("../../src/documents/state").docState;
const byId = (id: string) => document.getElementById(id)!;

beforeAll(async () => {
  document.documentElement.innerHTML = html.replace(/^[\s\S]*?<html[^>]*>/, "").replace(/<\/html>[\s\S]*$/, "");
  // jsdom has no layout; the editor measures text through ranges.
  Range.prototype.getClientRects = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  Blob.prototype.arrayBuffer ??= function (this: Blob) {
    return new Promise<ArrayBuffer>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.readAsArrayBuffer(this);
    });
  };
  const page = await import("../../src/ui/page");
  page.lookUpPage();
  ed = await import("../../src/editor");
  const state = await import("../../src/documents/state");
  docState = state.docState;
  main = ed.createMarkdownEditor(byId("editor"), { main: true });
  state.setMainEditor(main);
  ed.attachFormatBar(() => main);
  ed.attachFloatBar(() => main);
  ed.attachStats(() => main);
});

beforeEach(() => {
  native.calls.length = 0;
  native.fail = null;
  docState.currentPath = "/notes/a.md";
});

function select(from: number, to = from): void {
  main.view.dispatch({ selection: EditorSelection.single(from, to) });
}

function click(tip: string, bar = "fmtbar"): void {
  const button = byId(bar).querySelector<HTMLElement>(`[title="${tip}"]`);
  if (!button) throw new Error(`no button "${tip}"`);
  button.click();
}

describe("bars", () => {
  it("run their actions on the editor's selection", () => {
    main.setText("make this bold");
    select(5, 9);
    click("Bold");
    expect(main.getText()).toBe("make **this** bold");
    click("Strikethrough", "floatbar");
    expect(main.getText()).toBe("make **~~this~~** bold");
    click("Heading 2");
    expect(main.getText()).toBe("## make **~~this~~** bold");
    click("Insert table");
    expect(main.getText().split("\n")).toEqual(["## make **~~this~~** bold", "| Column 1 | Column 2 |", "| --- | --- |", "|  |  |", ""]);
  });

  it("a mouse press on a bar button keeps the editor's selection", () => {
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    byId("fmtbar").querySelector(".fmtbtn")!.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
  });

  it("show the table group exactly while the caret is in a table", () => {
    main.setText("text\n| A | B |\n| --- | --- |\n| 1 | 2 |");
    const group = byId("tableGroup");
    expect(group.querySelector(".tg-label")?.textContent).toBe("TABLE");
    select(0);
    expect(group.classList.contains("hidden")).toBe(true);
    select(main.getText().indexOf("| 1") + 3);
    expect(group.classList.contains("hidden")).toBe(false);
    click("Add column right");
    expect(main.getText()).toBe("text\n| A   | Column | B   |\n| --- | ------ | --- |\n| 1   |        | 2   |");
    expect(main.view.state.selection.main.head).toBe(5);
    click("Delete row");
    expect(main.getText()).toBe("text\n| A   | Column | B   |\n| --- | ------ | --- |\n| 1   |        | 2   |");
  });
});

describe("stats", () => {
  it("follow the text and the selection", async () => {
    const statsBecome = (text: string) => eventually(() => expect(byId("stats").textContent).toBe(text));
    main.setText(`${"word ".repeat(300)}`);
    await statsBecome("300 words · 1500 chars · 2 min");
    select(0, 9);
    await statsBecome("2 words · 9 chars selected");
    main.setText(" \n \n");
    await statsBecome("");
  });
});

describe("preferences", () => {
  it("apply to the editor and the page and survive a new document", () => {
    main.applyPrefs({ lineNumbers: true, fontSize: 0, fontFamily: "Georgia, serif", theme: "dark", tabSize: 4 });
    const root = document.documentElement;
    expect(root.style.getPropertyValue("--editor-font-size")).toBe("16px");
    expect(root.style.getPropertyValue("--editor-font-family")).toBe("Georgia, serif");
    expect(root.getAttribute("data-theme")).toBe("dark");
    main.setText("x");
    expect(main.view.dom.querySelector(".cm-lineNumbers")).not.toBeNull();
    expect(main.view.state.tabSize).toBe(4);
    main.applyPrefs({ theme: "something" });
    expect(main.view.dom.querySelector(".cm-lineNumbers")).toBeNull();
    expect(root.style.getPropertyValue("--editor-font-family")).toBe("");
    expect(root.getAttribute("data-theme")).toBe("dark");
    main.applyPrefs({ theme: "light" });
    expect(root.getAttribute("data-theme")).toBe("");
  });

  it("load the vim bindings on demand and drop them again", async () => {
    const { getCM } = await import("@replit/codemirror-vim");
    main.applyPrefs({ modalEditing: "vim" });
    await eventually(() => expect(getCM(main.view)).not.toBeNull());
    main.setText("kept after a new document");
    expect(getCM(main.view)).not.toBeNull();
    main.applyPrefs({ modalEditing: "" });
    expect(getCM(main.view)).toBeNull();
  });
});

function fileOf(name: string, type: string): File {
  return new File([new Uint8Array([1, 2, 3])], name, { type });
}

/** A paste or drop event with the given files (jsdom has no DataTransfer). */
function transferEvent(kind: "paste" | "drop", files: File[]): Event {
  const event = new Event(kind, { bubbles: true, cancelable: true });
  const transfer = {
    types: ["Files"],
    getData: () => "",
    files,
    items: files.map((f) => ({ kind: "file", type: f.type, getAsFile: () => f })),
  };
  Object.defineProperty(event, kind === "paste" ? "clipboardData" : "dataTransfer", { value: transfer });
  return event;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
// Reading files goes through jsdom's FileReader, which a busy machine makes slow.
const eventually = (check: () => void) => vi.waitFor(check, { timeout: 10_000, interval: 10 });

describe("images", () => {
  it("a pasted image.png is stored under a timed name and linked at the caret", async () => {
    main.setText("ab");
    select(1);
    vi.spyOn(Date, "now").mockReturnValue(1700000000123);
    const event = transferEvent("paste", [fileOf("image.png", "image/png")]);
    main.view.contentDOM.dispatchEvent(event);
    await eventually(() => expect(native.calls.length).toBe(1));
    vi.restoreAllMocks();
    expect(event.defaultPrevented).toBe(true);
    expect(native.calls).toEqual([
      { cmd: "save_asset", args: { notePath: "/notes/a.md", name: "pasted-1700000000123.png", bytes: [1, 2, 3] } },
    ]);
    expect(main.getText()).toBe("a![pasted-1700000000123](assets/pasted-1700000000123.png)b");
    expect(byId("status").textContent).toBe("attached assets/pasted-1700000000123.png");
  });

  it("dropped images are attached in order and other files are left alone", async () => {
    main.setText("");
    const event = transferEvent("drop", [fileOf("one.png", "image/png"), fileOf("notes.txt", "text/plain"), fileOf("two.jpg", "image/jpeg")]);
    main.view.contentDOM.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await eventually(() => expect(main.getText()).toBe("![one](assets/one.png)![two](assets/two.jpg)"));
    expect(native.calls.map((c) => c.args.name)).toEqual(["one.png", "two.jpg"]);
  });

  it("a paste without an image keeps its default", () => {
    const event = transferEvent("paste", [fileOf("a.txt", "text/plain")]);
    main.view.contentDOM.dispatchEvent(event);
    expect(native.calls).toEqual([]);
  });

  it("need an open note and report native failures without changing the text", async () => {
    main.setText("same");
    docState.currentPath = null;
    main.view.contentDOM.dispatchEvent(transferEvent("paste", [fileOf("x.png", "image/png")]));
    await settle();
    expect(byId("status").textContent).toBe("open a note first to attach images");
    expect(native.calls).toEqual([]);
    docState.currentPath = "/notes/a.md";
    native.fail = "No space left on device (os error 28)";
    main.view.contentDOM.dispatchEvent(transferEvent("paste", [fileOf("x.png", "image/png")]));
    await eventually(() => expect(byId("status").textContent).toBe("asset error: No space left on device (os error 28)"));
    click("Insert image…");
    await eventually(() => expect(byId("status").textContent).toBe("image error: No space left on device (os error 28)"));
    expect(main.getText()).toBe("same");
  });

  it("a picked image is imported and linked under its file name", async () => {
    main.setText("");
    click("Insert image…");
    await eventually(() => expect(main.getText()).toBe("![holiday.photo](assets/picked.png)"));
    expect(native.calls).toEqual([{ cmd: "import_asset", args: { notePath: "/notes/a.md", srcPath: "/pics/holiday.photo.png" } }]);
    expect(main.getText()).toBe("![holiday.photo](assets/picked.png)");
  });
});
