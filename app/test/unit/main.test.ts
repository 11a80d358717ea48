// @vitest-environment jsdom
// The page started on a fake native layer: start-up, opening, saving, tabs and problems.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  files: new Map<string, Uint8Array>(),
  pending: null as string | null,
  diagnostics: [] as unknown[],
  fragment: "",
  calls: [] as { cmd: string; args: Record<string, unknown> }[],
  fail: new Map<string, string>(),
  /** When set, save_document waits for this before it answers. */
  hold: null as Promise<void> | null,
}));

vi.mock("../../src/platform/ipc", () => ({
  Channel: class {},
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    native.calls.push({ cmd, args });
    const failure = native.fail.get(cmd);
    if (failure !== undefined) throw failure;
    const enc = new TextEncoder();
    const dec = new TextDecoder();
    switch (cmd) {
      case "take_pending_open":
        return native.pending;
      case "note_is_protected":
        return false;
      case "load_document": {
        const bytes = native.files.get(args.path as string);
        if (!bytes) throw "No such file or directory (os error 2)";
        return dec.decode(bytes);
      }
      case "save_document": {
        if (native.hold) await native.hold;
        // Applies the byte-range edits to the original's bytes, as the native side does.
        let bytes = enc.encode(args.original as string);
        for (const e of args.edits as { start: number; end: number; replacement: string }[]) {
          bytes = new Uint8Array([...bytes.slice(0, e.start), ...enc.encode(e.replacement), ...bytes.slice(e.end)]);
        }
        native.files.set(args.path as string, bytes);
        return null;
      }
      case "analyze":
        return { blocks: [], diagnostics: native.diagnostics, outline: [] };
      case "render_fragment":
        return native.fragment;
      default:
        throw `${cmd}: not available in this build`;
    }
  }),
}));
// The page's first script reaches the same fake native layer.
vi.mock("../../src/platform/first-call", () => ({
  sendBeforeConnection: async (cmd: string) => (await import("../../src/platform/ipc")).invoke(cmd),
}));
vi.mock("../../src/platform/events", () => ({ listen: () => () => {} }));
vi.mock("../../src/platform/dialogs", () => ({ openDialog: vi.fn(), saveDialog: vi.fn() }));
vi.mock("../../src/style.css", () => ({}));
vi.mock("katex/dist/katex.min.css", () => ({}));

const html = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");
type Page = typeof import("../../src/main");
let page: Page;

const text = (id: string) => document.getElementById(id)?.textContent;
const status = () => text("status");
let mainText: () => string;

beforeAll(async () => {
  // jsdom lays nothing out; CodeMirror only needs these to exist.
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
  native.pending = "/n/start.md";
  native.files.set("/n/start.md", new TextEncoder().encode("é\n"));
  document.documentElement.innerHTML = new DOMParser().parseFromString(html, "text/html").documentElement.innerHTML;
  await import("../../src/boot");
  page = await import("../../src/main");
  const { mainEditor } = await import("../../src/documents/state");
  mainText = () => mainEditor().getText();
  await vi.waitFor(() => expect(status()).toBe("opened start.md"), { timeout: 10_000 });
}, 30_000); // loading the whole page's modules is slow on a busy machine

beforeEach(() => {
  native.calls.length = 0;
  native.fail.clear();
  native.diagnostics = [];
});

async function type(insert: string) {
  const { mainEditor } = await import("../../src/documents/state");
  const view = mainEditor().view;
  view.dispatch({ changes: { from: view.state.doc.length, insert } });
}

describe("the page", () => {
  it("opens the note given at start and shows it in the path bar and the tab bar", () => {
    expect(text("pathbarText")).toBe("/n/start.md");
    expect(document.getElementById("pathbarText")?.getAttribute("title")).toBe("/n/start.md");
    expect(mainText()).toBe("é\n");
    expect([...document.querySelectorAll("#tabbar .tab")].map((t) => t.textContent)).toEqual(["start×"]);
    expect(document.querySelector("header")?.lastElementChild?.textContent).toBe("v0.1.0");
  });

  it("loads the music and AI plugins after the core ones, in that order, with their side tabs in that order", async () => {
    const { loadedPlugins } = await import("../../src/plugins/host/host");
    await vi.waitFor(() => expect(document.body.dataset.ready).toBe("true"));
    expect([...loadedPlugins.keys()]).toEqual(["tasks", "backlinks", "daily-notes", "graph-view", "carnatic", "ai"]);
    const tabs = [...document.querySelectorAll(".side-tab")].map((t) => t.getAttribute("data-tab"));
    expect(tabs).toEqual(["files", "tags", "tasks", "backlinks", "carnatic", "ai"]);
    expect(Object.keys(page.music)).toContain("parseScore");
  });

  it("saves one byte-range edit, marks and unmarks the tab, and reports an unchanged note", async () => {
    await type("ö😀");
    expect(document.querySelector("#tabbar .tab-dot")?.textContent).toBe("●");
    await page.saveNote();
    expect(status()).toBe("saved");
    const save = native.calls.find((c) => c.cmd === "save_document")!;
    expect(save.args).toEqual({ path: "/n/start.md", original: "é\n", edits: [{ start: 3, end: 3, replacement: "ö😀" }] });
    expect(new TextDecoder().decode(native.files.get("/n/start.md"))).toBe(mainText());
    expect(document.querySelector("#tabbar .tab-dot")).toBeNull();

    await page.saveNote();
    expect(status()).toBe("no changes");
    expect(native.calls.filter((c) => c.cmd === "save_document").at(-1)!.args.edits).toEqual([]);
  });

  it("keeps the unsaved state when a save fails and sends the same original again", async () => {
    const before = new TextDecoder().decode(native.files.get("/n/start.md"));
    await type("x");
    native.fail.set("save_document", "Permission denied (os error 13)");
    await page.saveNote();
    expect(status()).toBe("save error: Permission denied (os error 13)");
    expect(document.querySelector("#tabbar .tab-dot")).not.toBeNull();
    native.fail.clear();
    await page.saveNote();
    expect(native.calls.filter((c) => c.cmd === "save_document").map((c) => c.args.original)).toEqual([before, before]);
  });

  it("lists problems as text, colours the button and says how many", async () => {
    native.diagnostics = [
      { severity: "warning", message: "<b>bold</b>", code: "heading-space", line: 2, start: 3, end: 4 },
      { severity: "error", message: "m", code: "c", line: 1 },
    ];
    await page.runAnalysis();
    expect(text("probCount")).toBe("2");
    expect(document.getElementById("probsBtn")?.style.color).toBe("var(--err)");
    expect(status()).toBe("2 problems");
    const rows = [...document.querySelectorAll("#problems .row")];
    expect(rows.map((r) => r.textContent)).toEqual(["warningL2<b>bold</b>  (heading-space)", "errorL1m  (c)"]);
    expect(document.querySelector("#problems b")).toBeNull();

    native.diagnostics = [{ severity: "info", message: "m", code: "c", line: 1 }];
    await page.runAnalysis();
    expect([status(), document.getElementById("probsBtn")?.style.color]).toEqual(["1 problem", "var(--warn)"]);
    native.diagnostics = [];
    await page.runAnalysis();
    expect([status(), text("probCount"), document.getElementById("probsBtn")?.style.color]).toEqual(["no problems", "0", ""]);

    native.fail.set("analyze", "boom");
    await page.runAnalysis();
    expect([status(), text("probCount")]).toEqual(["analyze error", "0"]);
  });

  it("asks only for the problems and keeps the pane's rows that still hold", async () => {
    const { mainEditor } = await import("../../src/documents/state");
    await type("a\nb\nc\nd\n");
    const problem = (line: number, message = "m") => ({ severity: "warning", message, code: "c", line });
    const rows = () => [...document.querySelectorAll<HTMLElement>("#problems .row")];
    native.diagnostics = [problem(1), problem(2, "x")];
    await page.runAnalysis();
    expect(native.calls.find((c) => c.cmd === "analyze")?.args).toEqual({ source: mainText(), blocks: false, outline: false });
    const before = rows();

    // A line break typed above the second problem moves it down; a third one is new.
    native.diagnostics = [problem(1), problem(3, "x"), problem(4)];
    await page.runAnalysis();
    expect(rows().map((r) => r.textContent)).toEqual(["warningL1m  (c)", "warningL3x  (c)", "warningL4m  (c)"]);
    expect(rows().slice(0, 2).every((row, i) => row === before[i])).toBe(true);
    rows()[1]!.querySelector(".msg")!.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    const { state } = mainEditor().view;
    expect(state.doc.lineAt(state.selection.main.head).number).toBe(3);

    native.diagnostics = [problem(1, "other")];
    await page.runAnalysis();
    expect(rows().map((r) => r.textContent)).toEqual(["warningL1other  (c)"]);
    expect(rows()[0]).not.toBe(before[0]);
  });

  it("keeps the text as last saved of a note opened while another note's save was under way", async () => {
    native.files.set("/n/other.md", new TextEncoder().encode("other\n"));
    await page.openPath("/n/start.md");
    await type("!");
    let release!: () => void;
    native.hold = new Promise((done) => (release = done));
    const saving = page.saveNote();
    await page.openPath("/n/other.md");
    release();
    await saving;
    native.hold = null;
    expect(status()).toBe("saved");
    expect(page.docState.savedOriginal).toBe("other\n");
    await type("?");
    await page.saveNote();
    expect(new TextDecoder().decode(native.files.get("/n/other.md"))).toBe("other\n?");
    await page.closeTab("/n/other.md");
    expect(page.docState.currentPath).toBe("/n/start.md");
  });

  it("reports a failed open and keeps the current note", async () => {
    await page.openPath("/n/missing.md");
    expect(status()).toBe("open error: No such file or directory (os error 2)");
    expect(page.docState.currentPath).toBe("/n/start.md");
  });

  it("switches tabs with Mod+digit and closes to the neighbour", async () => {
    native.files.set("/n/b.md", new TextEncoder().encode("b\n"));
    native.files.set("/n/c.md", new TextEncoder().encode("c\n"));
    await page.openPath("/n/b.md");
    await page.openPath("/n/c.md");
    const key = (k: string) => new KeyboardEvent("keydown", { key: k, ctrlKey: true, bubbles: true, cancelable: true });
    const two = key("2");
    document.dispatchEvent(two);
    await vi.waitFor(() => expect(page.docState.currentPath).toBe("/n/b.md"), { timeout: 5_000 });
    expect(two.defaultPrevented).toBe(true);
    const nine = key("9");
    document.dispatchEvent(nine);
    expect(nine.defaultPrevented).toBe(false);

    await page.closeTab("/n/b.md");
    expect(page.docState.currentPath).toBe("/n/c.md");
    await page.closeTab("/n/c.md");
    expect(page.docState.currentPath).toBe("/n/start.md");
    await page.closeTab("/n/start.md");
    expect([page.docState.currentPath, mainText(), document.getElementById("tabbar")?.style.display]).toEqual([null, "", "none"]);
    expect(text("pathbarText")).toBe("No file open");
    await page.saveNote();
    expect(status()).toBe("open a file first");
  });

  // Attribute selectors below: jsdom answers "#id" with the first element of that id only.
  it("keeps the page's own parts when a rendered note reuses their ids", async () => {
    native.fragment = '<h2 id="problems">Problems</h2><h2 id="status">s</h2><div id="modal" class="hidden"></div>';
    await page.togglePreview(true);
    expect(document.querySelector('.pv h2[id="problems"]')).not.toBeNull();
    native.diagnostics = [{ severity: "error", message: "m", code: "c", line: 1 }];
    await page.runAnalysis();
    expect(document.querySelectorAll('body > [id="problems"] .row')).toHaveLength(1);
    expect(document.querySelector('.pv [id="status"]')?.textContent).toBe("s");
    expect(document.querySelector('body > header [id="status"]')?.textContent).toBe("1 problem");
    await page.togglePreview(false);
  });

  it("runs the Escape chain one step at a time: palette, popover, modal, then focus mode", async () => {
    const esc = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    const shown = (id: string) => !document.getElementById(id)!.classList.contains("hidden");
    document.getElementById("focusExit")!.click();
    expect(document.body.classList.contains("focus")).toBe(true);
    for (const id of ["palette", "metaPopover", "modal"]) document.getElementById(id)!.classList.remove("hidden");
    esc();
    expect([shown("palette"), shown("metaPopover"), shown("modal"), document.body.classList.contains("focus")]).toEqual([false, true, true, true]);
    esc();
    esc();
    expect([shown("metaPopover"), shown("modal"), document.body.classList.contains("focus")]).toEqual([false, false, true]);
    esc();
    expect(document.body.classList.contains("focus")).toBe(false);
  });

  it("clamps a dragged sidebar, stores its width, and ignores stored widths that are not whole numbers", async () => {
    const { restorePaneWidths, storedWidth } = await import("../../src/ui/layout");
    const splitter = document.getElementById("split-sidebar")!;
    splitter.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(splitter.classList.contains("dragging")).toBe(true);
    document.dispatchEvent(new MouseEvent("mousemove", { clientX: 900 }));
    document.dispatchEvent(new MouseEvent("mouseup"));
    expect([document.getElementById("sidebar")!.style.width, localStorage.getItem("quorin.sidebarW")]).toEqual(["420px", "420"]);
    expect(splitter.classList.contains("dragging")).toBe(false);

    expect(["0", "abc", "", null, "500", "300px"].map((v) => storedWidth(v))).toEqual([null, null, null, null, 500, 300]);
    localStorage.setItem("quorin.notelistW", "abc");
    const notelist = document.getElementById("notelist")!;
    notelist.style.width = "";
    restorePaneWidths();
    expect(notelist.style.width).toBe("");
  });

  it("shows the preview in place of both editor columns and the format bar, and brings them back", async () => {
    native.files.set("/n/s.md", new TextEncoder().encode("s\n"));
    await page.openPath("/n/start.md");
    await page.openInSplit("/n/s.md");
    const hidden = (id: string) => document.getElementById(id)!.classList.contains("hidden");
    expect([hidden("splitCol"), hidden("preview")]).toEqual([false, true]);
    native.fragment = "<p>x</p>";
    await page.togglePreview(true);
    expect(["editorCol", "splitCol", "fmtbar", "preview"].map(hidden)).toEqual([true, true, true, false]);
    expect(document.getElementById("previewBtn")!.style.color).toBe("var(--accent)");
    await page.togglePreview(false);
    expect(["editorCol", "splitCol", "fmtbar", "preview"].map(hidden)).toEqual([false, false, false, true]);
    page.closeSplit();
    expect(hidden("splitCol")).toBe(true);
    await page.openInSplit("/n/start.md");
    expect(status()).toBe("That note is already open in the main editor");
  });

  it("carries the reading place from a preview that showed the note back to the editor", async () => {
    const scroller = page.mainEditorView().scrollDOM;
    const preview = document.getElementById("preview")!;
    const tops = new Map<HTMLElement, number>();
    for (const area of [scroller, preview]) {
      Object.defineProperty(area, "scrollHeight", { configurable: true, get: () => 1100 });
      Object.defineProperty(area, "clientHeight", { configurable: true, get: () => 100 });
      Object.defineProperty(area, "scrollTop", { configurable: true, get: () => tops.get(area) ?? 0, set: (top: number) => void tops.set(area, top) });
    }
    native.fragment = "<p>x</p>";
    await page.togglePreview(true);
    preview.scrollTop = 250;
    await page.togglePreview(false);
    await vi.waitFor(() => expect(scroller.scrollTop).toBe(250));
    for (const area of [scroller, preview]) for (const key of ["scrollHeight", "clientHeight", "scrollTop"]) delete (area as unknown as Record<string, unknown>)[key];
  });

  describe("notes whose text is replaced without an edit", () => {
    const put = (path: string, text: string) => native.files.set(path, new TextEncoder().encode(text));
    const fileText = (path: string) => new TextDecoder().decode(native.files.get(path));
    const tabs = () => [...document.querySelectorAll("#tabbar .tab-t")].map((t) => t.textContent);
    const markedText = async () => {
      const { mainEditor } = await import("../../src/documents/state");
      const { diagnosticMarks } = await import("../../src/editor/diagnostics");
      const { state } = mainEditor().view;
      const marked: string[] = [];
      state.field(diagnosticMarks).between(0, state.doc.length, (from, to) => void marked.push(state.sliceDoc(from, to)));
      return marked;
    };

    it("keeps a CRLF note's breaks: no edit for an unchanged save, CRLF in an edit, problems on their characters", async () => {
      put("/n/crlf.md", "# T\r\n\r\nsee [x](#nope)\r\n");
      // Byte offsets of the link in the text as saved, each "\r\n" two bytes.
      native.diagnostics = [{ severity: "warning", message: "dead link", code: "link", line: 3, start: 11, end: 21 }];
      await page.openPath("/n/crlf.md");
      expect(await markedText()).toEqual(["[x](#nope)"]);
      await page.saveNote();
      expect(status()).toBe("no changes");
      expect(native.calls.filter((c) => c.cmd === "save_document").at(-1)!.args.edits).toEqual([]);

      await type("more\n");
      await page.saveNote();
      expect(status()).toBe("saved");
      expect(fileText("/n/crlf.md")).toBe("# T\r\n\r\nsee [x](#nope)\r\nmore\r\n");
    });

    it("lets Ctrl+/ toggle the sidebar only, leaving the note as it was", async () => {
      put("/n/plain.md", "line\n");
      await page.openPath("/n/plain.md");
      const { mainEditor } = await import("../../src/documents/state");
      const sidebar = document.getElementById("sidebar")!;
      const collapsed = sidebar.classList.contains("collapsed");
      mainEditor().view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "/", ctrlKey: true, bubbles: true, cancelable: true }));
      expect([mainText(), page.docState.dirtyPaths.has("/n/plain.md"), sidebar.classList.contains("collapsed")]).toEqual(["line\n", false, !collapsed]);
    });

    it("drops a closed tab from the bar when its neighbour cannot open", async () => {
      put("/n/gone.md", "soon gone\n");
      await page.openPath("/n/gone.md");
      await page.openPath("/n/plain.md");
      native.files.delete("/n/gone.md");
      const before = tabs();
      await page.closeTab("/n/plain.md");
      expect(status()).toBe("open error: No such file or directory (os error 2)");
      expect(page.docState.currentPath).toBe("/n/plain.md");
      expect(tabs()).toEqual(before.filter((t) => t !== "plain"));
    });

    it("empties the problems when the last tab closes", async () => {
      native.diagnostics = [{ severity: "error", message: "m", code: "c", line: 1, start: 0, end: 1 }];
      await page.openPath("/n/crlf.md");
      expect(text("probCount")).toBe("1");
      const others = page.docState.openTabs.filter((path) => path !== "/n/crlf.md");
      for (const path of [...others, "/n/crlf.md"]) await page.closeTab(path);
      expect(page.docState.openTabs).toEqual([]);
      expect(page.docState.currentPath).toBeNull();
      expect([text("probCount"), document.querySelectorAll('body > [id="problems"] .row').length, document.getElementById("probsBtn")!.style.color]).toEqual(["0", 0, ""]);
      expect(await markedText()).toEqual([]);
    });

    it("shows the split's note without concealing its marks", async () => {
      put("/n/marks.md", "top\n**bold** and *it*\n");
      await page.openInSplit("/n/marks.md");
      expect(document.querySelector("#editor2 .cm-content")!.textContent).toContain("**bold** and *it*");
      page.closeSplit();
    });
  });
});
