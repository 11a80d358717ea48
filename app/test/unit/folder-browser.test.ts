// @vitest-environment jsdom
// The folder browser and metadata actions on the page skeleton over a fake native layer.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({
  calls: [] as { cmd: string; args: Record<string, unknown> }[],
  handlers: new Map<string, (args: Record<string, unknown>) => unknown>(),
}));

vi.mock("../../src/platform/ipc", () => ({
  Channel: class {},
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
    native.calls.push({ cmd, args });
    const handler = native.handlers.get(cmd);
    if (!handler) throw `no command ${cmd}`;
    return handler(args);
  }),
}));

import { invoke } from "../../src/platform/ipc";
import { lookUpPage } from "../../src/ui/page";
import { docState, setMainEditor } from "../../src/documents/state";
import type { FileEntry } from "../../src/folder/model";
import { note } from "./folder-fixtures";

type Browser = typeof import("../../src/folder/index");
let fb: Browser;
let editorText = "";

const html = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");


const status = () => document.getElementById("status")!.textContent;
const commands = () => native.calls.map((c) => c.cmd);
const echoMeta = (args: Record<string, unknown>) => ({ tags: args.tags, status: args.status ?? null, pinned: args.pinned });

beforeAll(async () => {
  document.documentElement.innerHTML = html.replace(/<script[^>]*><\/script>/, "");
  lookUpPage();
  setMainEditor({
    view: { requestMeasure() {}, dispatch() {}, focus() {}, state: { doc: { lines: 1, line: () => ({ from: 0 }) } } } as never,
    getText: () => editorText,
    setText: (text: string) => void (editorText = text),
    reloadText: (text: string) => void (editorText = text),
    focus() {},
    setProblems() {},
  });
  fb = await import("../../src/folder/index");
  fb.startFolderBrowser();
});

beforeEach(() => {
  native.calls.length = 0;
  native.handlers.clear();
  native.handlers.set("set_note_meta", echoMeta);
  native.handlers.set("analyze", () => ({ diagnostics: [] }));
  docState.currentPath = null;
  docState.dirtyPaths.clear();
  fb.browser.root = "/notes";
  fb.browser.selection.clear();
});

function setFiles(files: FileEntry[]): void {
  fb.browser.files = files;
}

describe("opening a folder", () => {
  it("runs the steps in order and lists the folder and the unlocked vault", async () => {
    const order: string[] = [];
    native.handlers.set("plugin:dialog|open", () => "/notes");
    native.handlers.set("vault_auto_unlock", () => {
      throw "no remembered key";
    });
    native.handlers.set("list_vault", () => [note("a.md"), note("work/b.md", { tags: ["work"] }), note("work/deep/c.md")]);
    native.handlers.set("vault_status", () => true);
    native.handlers.set("vault_list", () => [{ rel: "s.md", title: "S", excerpt: "", modified: 0, tags: [], status: null, pinned: false }]);
    fb.folderLoad.loadSettings = async () => {
      order.push("settings");
      return { tagColors: { work: "#123456" } };
    };
    fb.folderLoad.applyCorePluginStates = async () => void order.push("core");
    fb.folderLoad.vaultLoadHooks.push(
      () => {
        throw new Error("plugin failed");
      },
      (e) => void order.push(`hook ${e.files.length}`),
    );
    await fb.chooseAndOpenFolder();
    expect(commands()).toEqual(["plugin:dialog|open", "vault_auto_unlock", "list_vault", "vault_status", "vault_list"]);
    expect(order).toEqual(["settings", "core", "hook 4"]);
    expect(status()).toBe("vault: 4 files");
    const rows = [...document.querySelectorAll("#filelist .trow")].map((r) => `${r.querySelector(".nm")!.textContent}:${r.querySelector(".badge")!.textContent}`);
    expect(rows).toEqual(["All Notes:4", "work:2"]);
    expect(document.querySelectorAll("#nlList .ncard")).toHaveLength(4);
    expect(document.querySelector<HTMLElement>('#nlList .chip[data-tag="work"]')!.style.background).toBe("rgb(18, 52, 86)");
    fb.folderLoad.vaultLoadHooks.length = 0;
  });

  it("shows the empty texts for a folder without notes, although it is open", async () => {
    native.handlers.set("plugin:dialog|open", () => "/empty");
    native.handlers.set("vault_auto_unlock", () => false);
    native.handlers.set("list_vault", () => []);
    native.handlers.set("vault_status", () => false);
    await fb.chooseAndOpenFolder();
    expect(status()).toBe("vault: 0 files");
    expect(document.querySelector("#filelist .side-empty")!.textContent).toBe("No folder open.Open a folder to browse notebooks.");
    expect(document.getElementById("nlScope")!.textContent).toBe("No folder");
    expect(document.getElementById("nlFilters")!.childElementCount).toBe(0);
    expect(fb.getVaultRoot()).toBe("/empty");
  });

  describe("all or nothing", () => {
    // Every step of an open asks the fake native layer, so any one of them can be made to fail.
    function folderWith(root: string, rels: string[]): void {
      native.handlers.set("plugin:dialog|open", () => root);
      native.handlers.set("vault_auto_unlock", () => true);
      native.handlers.set("list_vault", () => rels.map((rel) => ({ ...note(rel), path: `${root}/${rel}` })));
      native.handlers.set("vault_status", () => true);
      native.handlers.set("vault_list", () => [{ rel: "s.md", title: "S", excerpt: "", modified: 0 }]);
      native.handlers.set("load_workspace_config", () => ({ tagColors: { [root]: "#000000" } }));
      native.handlers.set("core_plugin_states", () => null);
    }
    const shown = () => ({
      root: fb.getVaultRoot(),
      files: fb.getFiles().map((f) => f.path),
      scope: document.getElementById("nlScope")!.textContent,
      cards: [...document.querySelectorAll("#nlList .ncard .t")].map((t) => t.textContent),
      tabs: [...docState.openTabs],
      statusFilter: fb.browser.statusFilter,
      colours: Object.keys(fb.browser.tagColors),
    });

    beforeEach(async () => {
      fb.folderLoad.loadSettings = async (root) => (await invoke("load_workspace_config", { root })) as never;
      fb.folderLoad.applyCorePluginStates = async (root) => void (await invoke("core_plugin_states", { root }));
      folderWith("/old", ["a.md", "b.md"]);
      await fb.chooseAndOpenFolder();
      docState.openTabs = ["/old/a.md"];
      fb.browser.statusFilter = "active";
      native.calls.length = 0;
    });
    afterEach(() => void (fb.browser.statusFilter = null));

    const steps = ["plugin:dialog|open", "vault_auto_unlock", "list_vault", "vault_status", "vault_list", "load_workspace_config", "core_plugin_states"];
    it.each([
      ["vault_auto_unlock", "opens"],
      ["list_vault", "keeps"],
      ["vault_status", "opens"],
      ["vault_list", "opens"],
      ["load_workspace_config", "keeps"],
      ["core_plugin_states", "keeps"],
    ])("with %s failing it %s the folder shown", async (failing, outcome) => {
      const before = shown();
      folderWith("/new", ["c.md"]);
      native.handlers.set(failing, () => {
        throw `${failing} failed`;
      });
      await fb.chooseAndOpenFolder();
      const asked = commands();
      expect(asked).toEqual(steps.filter((step) => asked.includes(step)));
      if (outcome === "keeps") {
        expect(asked.at(-1)).toBe(failing);
        expect(shown()).toEqual(before);
        expect(status()).toBe(`vault error: ${failing} failed`);
      } else {
        expect(shown()).toMatchObject({ root: "/new", tabs: [], statusFilter: null, colours: ["/new"] });
        expect(fb.getFiles()[0]!.path).toBe("/new/c.md");
        expect(status()).toMatch(/^vault: [12] files$/);
      }
    });

    it("drops the hits of a search that an older query or another folder outlived", async () => {
      type Hit = { path: string; rel: string; title: string; preview: string; line: number; count: number };
      const answers: ((hits: Hit[]) => void)[] = [];
      native.handlers.set("search_vault", () => new Promise<Hit[]>((resolve) => answers.push(resolve)));
      const hit = (rel: string): Hit => ({ path: `/old/${rel}`, rel, title: rel, preview: "", line: 1, count: 1 });
      const box = document.getElementById("noteSearch") as HTMLInputElement;
      const search = async (query: string) => {
        const asked = answers.length;
        box.value = query;
        box.dispatchEvent(new Event("input"));
        await vi.waitFor(() => expect(answers).toHaveLength(asked + 1));
      };
      const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

      await search("pl");
      await search("plan");
      answers[1]!([hit("b.md")]);
      answers[0]!([hit("a.md")]);
      await settle();
      expect(fb.browser.searchResults?.map((h) => h.rel)).toEqual(["b.md"]);

      await search("old");
      folderWith("/new", ["c.md"]);
      await fb.chooseAndOpenFolder();
      answers[2]!([hit("a.md")]);
      await settle();
      expect([fb.browser.searchResults, box.value]).toEqual([null, ""]);
      expect(shown()).toMatchObject({ root: "/new", scope: "All Notes · 2", cards: ["c", "S"] });
    });
  });
});

describe("metadata of the note in the editor", () => {
  it("reloads the note after the change when it has no unsaved edits", async () => {
    const entry = note("open.md", { tags: ["a"] });
    setFiles([entry]);
    docState.currentPath = entry.path;
    editorText = "old";
    native.handlers.set("load_document", () => "---\ntags: [a, b]\n---\nold");
    await fb.changeCurrentNoteMeta({ tags: ["a", "b"] });
    expect(commands()).toEqual(["set_note_meta", "load_document", "analyze", "render_fragment"]);
    expect(editorText).toBe("---\ntags: [a, b]\n---\nold");
    expect(docState.savedOriginal).toBe(editorText);
    expect(docState.dirtyPaths.has(entry.path)).toBe(false);
    expect(status()).toBe("metadata saved");
  });

  it("refuses the change while the note has unsaved edits", async () => {
    const entry = note("open.md");
    setFiles([entry]);
    docState.currentPath = entry.path;
    docState.dirtyPaths.add(entry.path);
    await fb.changeCurrentNoteMeta({ pinned: true });
    expect(commands()).toEqual([]);
    expect(entry.pinned).toBe(false);
    expect(status()).toBe("save the note before changing its metadata");
  });

  describe("open in the split editor", () => {
    let splitText = "";
    let onSplitEdit = () => {};
    const split = () => import("../../src/documents/split");

    beforeAll(async () => {
      const { buildSplitColumn } = await split();
      const column = document.createElement("div");
      document.body.append(column);
      buildSplitColumn(
        column,
        (_host, onChange) => {
          onSplitEdit = onChange;
          const setText = (text: string) => void (splitText = text);
          return { getText: () => splitText, setText, reloadText: setText, focus() {} } as never;
        },
        () => {},
        () => {},
      );
    });

    async function openSplit(entry: FileEntry, text: string): Promise<void> {
      native.handlers.set("note_is_protected", () => false);
      native.handlers.set("load_document", () => text);
      await (await split()).openInSplit(entry.path);
      native.calls.length = 0;
    }

    it.each([
      ["reloads the split note without unsaved edits", false, "---\npinned: true\n---\nbody", ["set_note_meta", "load_document"], "metadata saved"],
      ["refuses while the split note has unsaved edits", true, "body", [], "save the note before changing its metadata"],
    ])("%s", async (_name, edited, shownAfter, asked, statusAfter) => {
      const entry = note("side.md");
      setFiles([entry]);
      await openSplit(entry, "body");
      if (edited) onSplitEdit();
      native.handlers.set("load_document", () => "---\npinned: true\n---\nbody");
      await fb.applyNoteMeta(entry, { pinned: true });
      expect(commands()).toEqual(asked);
      expect(splitText).toBe(shownAfter);
      expect(status()).toBe(statusAfter);
      const { splitState, closeSplit } = await split();
      // The reloaded text becomes what the split compares its next save against.
      expect(splitState).toMatchObject({ dirty: edited, original: edited ? "body" : shownAfter });
      closeSplit();
    });
  });

  it.each([
    ["a protected note", note("p.md", { encrypted: true })],
    ["a note of the encrypted vault", note("v.md", { path: "vault:v.md" })],
  ])("offers no metadata for %s", async (_name, entry) => {
    setFiles([entry]);
    docState.currentPath = entry.path;
    fb.openMetaPopover();
    expect(document.getElementById("metaPopover")!.classList.contains("hidden")).toBe(true);
    expect(status()).toBe("metadata is not available for encrypted notes");
    fb.showNoteMenu(10, 10, entry);
    expect(document.querySelector(".ctx-menu")).toBeNull();
    await fb.tagNotesWithAi([entry]);
    await fb.applyNoteMeta(entry, { tags: ["x"] });
    expect(commands()).toEqual([]);
  });

  it("adds a typed tag on Enter once, and only empties the input for a tag the note has", async () => {
    const entry = note("open.md", { tags: ["old"] });
    setFiles([entry]);
    docState.currentPath = entry.path;
    native.handlers.set("load_document", () => "text");
    fb.openMetaPopover();
    const input = document.getElementById("metaTagInput") as HTMLInputElement;
    const enter = (text: string) => {
      input.value = text;
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    };
    enter("#idea");
    await vi.waitFor(() => expect(entry.tags).toEqual(["old", "idea"]));
    enter("old");
    expect(input.value).toBe("");
    expect(commands().filter((c) => c === "set_note_meta")).toHaveLength(1);
    expect([...document.querySelectorAll("#metaTags .chip")].map((c) => c.firstChild!.textContent)).toEqual(["old", "idea"]);
    fb.closeMetaPopover();
  });
});

describe("the cards' menu and batches", () => {
  it("sets a status on the selected notes in list order and counts them", async () => {
    const files = [note("a.md", { modified: 3 }), note("b.md", { modified: 2 }), note("c.md", { modified: 1 }), note("d.md")];
    setFiles(files);
    fb.browser.selectedFolder = "";
    fb.browser.searchResults = null;
    const { renderNoteList } = await import("../../src/folder/browser");
    renderNoteList();
    const cards = [...document.querySelectorAll<HTMLElement>("#nlList .ncard")];
    cards[2]!.dispatchEvent(new MouseEvent("click", { ctrlKey: true, bubbles: true }));
    document.querySelectorAll<HTMLElement>("#nlList .ncard")[0]!.dispatchEvent(new MouseEvent("click", { shiftKey: true, bubbles: true }));
    expect(document.querySelectorAll("#nlList .ncard.selected")).toHaveLength(3);
    fb.showNoteMenu(5, 5, files[1]!);
    const menu = document.querySelector(".ctx-menu")!;
    expect(menu.querySelector(".ctx-label")!.textContent).toBe("Set status · 3 notes");
    const active = [...menu.querySelectorAll<HTMLElement>(".ctx-item")].find((i) => i.textContent === "Active")!;
    active.click();
    expect(document.querySelector(".ctx-menu")).toBeNull();
    await vi.waitFor(() => expect(status()).toBe("updated 3 notes"));
    expect(native.calls.map((c) => c.args.path)).toEqual(["/notes/a.md", "/notes/b.md", "/notes/c.md"]);
    expect(files.map((f) => f.status)).toEqual(["active", "active", "active", null]);
  });

  it("goes on after a failed write and still redraws and counts", async () => {
    const files = [note("a.md"), note("b.md")];
    native.handlers.set("set_note_meta", (args) => {
      if (args.path === "/notes/a.md") throw "Permission denied (os error 13)";
      return echoMeta(args);
    });
    await fb.applyMetaToNotes(files, () => ({ pinned: true }));
    expect(files.map((f) => f.pinned)).toEqual([false, true]);
    expect(status()).toBe("updated 2 notes");
  });
});

describe("AI tagging", () => {
  const replies = (...texts: (string | Error)[]) => {
    let n = 0;
    native.handlers.set("ai_chat", () => {
      const reply = texts[n++];
      if (reply instanceof Error) throw reply.message;
      return reply;
    });
  };

  it("changes no note when one request fails", async () => {
    const files = [note("a.md"), note("b.md"), note("c.md")];
    native.handlers.set("load_document", () => "text");
    replies("one, two", new Error("Ollama error 500: boom"), "three");
    await fb.tagNotesWithAi(files);
    expect(commands().filter((c) => c === "set_note_meta")).toEqual([]);
    expect(commands().filter((c) => c === "ai_chat")).toHaveLength(2);
    expect(files.every((f) => f.tags.length === 0)).toBe(true);
    expect(status()).toBe("AI tag error: Ollama error 500: boom");
  });

  it("sends the configured provider and cut text, then writes only notes that gained tags", async () => {
    const files = [note("a.md", { tags: ["keep"] }), note("b.md", { tags: ["x"] })];
    native.handlers.set("load_document", (args) => {
      if (args.path === "/notes/.quorin/ai/config.json") return '{"provider":"ollama","model":"tiny","baseUrls":{"ollama":"http://127.0.0.1:9"}}';
      return "y".repeat(7999) + "😀 tail";
    });
    replies("Keep, New Tag", "x");
    await fb.tagNotesWithAi(files);
    const chat = native.calls.find((c) => c.cmd === "ai_chat")!.args;
    expect(chat).toMatchObject({ provider: "ollama", model: "tiny", baseUrl: "http://127.0.0.1:11434", apiKey: null });
    expect((chat.messages as { content: string }[])[0]!.content).toBe(`Note content:\n\n${"y".repeat(7999)}`);
    expect(native.calls.filter((c) => c.cmd === "set_note_meta").map((c) => c.args.tags)).toEqual([["keep", "new-tag"]]);
    expect(status()).toBe("AI tagged 1 note");
  });
});

it("puts note titles, tags and tag colours into the page only as text and style", async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  setFiles([note("x.md", { title: evil, excerpt: evil, tags: [evil, "t"] })]);
  fb.browser.tagColors = { t: 'red;background-image:url("http://127.0.0.1:9/x")', [evil]: "#00ff00" };
  const { redrawAll } = await import("../../src/folder/browser");
  redrawAll();
  expect(document.querySelector("#nlList img, #tagList img")).toBeNull();
  expect(document.querySelector("#nlList .t")!.textContent).toBe(evil);
  const chip = document.querySelector<HTMLElement>('#nlList .chip[data-tag="t"]')!;
  expect(chip.style.backgroundImage).toBe("");
  fb.browser.tagColors = {};
});
