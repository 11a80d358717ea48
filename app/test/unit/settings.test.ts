// @vitest-environment jsdom
// Key bindings, the configuration sent to the native layer, number fields and the custom style sheet.
import { afterEach, describe, expect, it, vi } from "vitest";
import { applyKeymap, boundCombo, buildKeyBindings, comboOfEvent, displayCombo, handleWindowKey, isMacPlatform } from "../../src/settings/keys";
import { keyActions } from "../../src/ui/keys";
import { builtinActions, findCommand, paletteCommands } from "../../src/palette/commands";
import { configSources, prefsFromConfig, saveConfig, workspaceConfigPayload } from "../../src/settings/config";
import { readNumberField } from "../../src/settings/dialogs";
import { applyCustomCss } from "../../src/settings/custom-css";
import { currentPrefs, defaultPrefs, setCurrentPrefs } from "../../src/editor/prefs";

const cmds = (...ids: string[]) => ids.map((id) => ({ id }));

describe("buildKeyBindings", () => {
  it.each([
    ["defaults", {}, [], { "Mod-Shift-p": "palette.commands", "Mod-p": "palette.files", "Mod-s": "file.save", "Mod-,": "prefs.open" }],
    ["a later action takes an earlier action's combination", { "file.save": "Mod-p" }, [], { "Mod-p": "file.save", "Mod-s": undefined }],
    ["an empty override keeps the default", { "file.save": "" }, [], { "Mod-s": "file.save" }],
    ["a command gets a free combination", { "daily-notes.today": "Mod-d" }, cmds("daily-notes.today"), { "Mod-d": "daily-notes.today" }],
    ["a command never takes an action's combination", { "daily-notes.today": "Mod-s" }, cmds("daily-notes.today"), { "Mod-s": "file.save" }],
    ["the first command keeps a shared combination", { a: "F5", b: "F5" }, cmds("b", "a"), { F5: "b" }],
    ["unknown ids and non-text values are ignored", { nope: "Mod-q", "file.save": 5 }, [], { "Mod-q": undefined, "Mod-s": "file.save" }],
    ["a plain letter can be bound", { "note.new": "x" }, [], { x: "note.new", "Mod-n": undefined }],
  ])("%s", (_name, overrides, commands, expected) => {
    const bindings = buildKeyBindings(overrides as Record<string, unknown>, commands);
    for (const [combo, id] of Object.entries(expected)) expect(bindings.get(combo)).toBe(id);
  });

  it("a command with no override is not bound", () => {
    expect([...buildKeyBindings({}, cmds("x")).values()]).not.toContain("x");
  });
});

describe("combinations", () => {
  const ev = (key: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });

  it.each([
    [ev("P", { ctrlKey: true, shiftKey: true }), "Mod-Shift-p"],
    [ev("p", { metaKey: true }), "Mod-p"],
    [ev(",", { ctrlKey: true }), "Mod-,"],
    [ev("F5", { altKey: true }), "Alt-F5"],
    [ev("ArrowUp", { shiftKey: true, altKey: true, ctrlKey: true }), "Mod-Alt-Shift-ArrowUp"],
    [ev("x"), "x"],
  ])("%o is %s", (event, combo) => {
    expect(comboOfEvent(event)).toBe(combo);
  });

  it.each([
    ["Mod-Shift-p", false, "Ctrl+⇧P"],
    ["Mod-,", false, "Ctrl+,"],
    ["Mod-Shift-p", true, "⌘⇧P"],
    ["Alt-F5", false, "Alt+F5"],
    ["Alt-F5", true, "⌥F5"],
  ])("%s shows as %s on mac=%s", (combo, mac, shown) => {
    expect(displayCombo(combo, mac as boolean)).toBe(shown);
  });

  it("recognises a Mac user agent in any case", () => {
    expect(isMacPlatform("Mozilla/5.0 (Macintosh; Intel MAC OS X)")).toBe(true);
    expect(isMacPlatform("Mozilla/5.0 (X11; Linux x86_64)")).toBe(false);
  });
});

describe("dispatching keys", () => {
  afterEach(() => {
    applyKeymap({});
    keyActions.clear();
  });

  const press = (key: string, mods: KeyboardEventInit = {}) => {
    const event = new KeyboardEvent("keydown", { key, cancelable: true, ...mods });
    handleWindowKey(event);
    return event.defaultPrevented;
  };

  it("runs a rebound action and a bound palette command, and leaves unbound keys alone", () => {
    const save = vi.fn();
    const run = vi.fn();
    keyActions.set("file.save", save);
    paletteCommands.push({ title: "Today", hint: "", run, id: "t.today" });
    applyKeymap({ "file.save": "Mod-p", "t.today": "Mod-d" });
    expect(press("p", { ctrlKey: true })).toBe(true);
    expect(save).toHaveBeenCalledOnce();
    expect(press("d", { metaKey: true })).toBe(true);
    expect(run).toHaveBeenCalledOnce();
    paletteCommands.pop();
    expect(press("d", { ctrlKey: true })).toBe(false);
    expect(press("q", { ctrlKey: true })).toBe(false);
    expect(boundCombo("palette.files")).toBe("Mod-p");
    expect(boundCombo("file.save")).toBe("Mod-p");
  });

  it("runs the action a key shares with its palette command, and a key's own action where the two differ", () => {
    const calls: string[] = [];
    for (const name of ["createNote", "chooseAndOpenFolder", "showPreferences", "saveNote", "toggleSidebar"]) {
      builtinActions.set(name, () => calls.push(name));
    }
    keyActions.set("file.save", () => calls.push("focused editor"));
    keyActions.set("palette.files", () => calls.push("files"));
    for (const key of ["n", "o", ",", "s", "/", "p"]) press(key, { ctrlKey: true });
    void findCommand("new-note")?.run();
    void paletteCommands.find((c) => c.title === "Save")?.run();
    expect(calls).toEqual(["createNote", "chooseAndOpenFolder", "showPreferences", "focused editor", "toggleSidebar", "files", "createNote", "saveNote"]);
    builtinActions.clear();
  });
});

describe("workspace configuration", () => {
  afterEach(() => setCurrentPrefs({}));

  it("sends all nine editor keys with their exact types, whatever the page holds", () => {
    const prefs = { ...defaultPrefs, fontSize: 14.7, tabSize: Number.NaN, theme: null, lineNumbers: 1, lineWrap: undefined } as never;
    const sent = workspaceConfigPayload({ work: "#ff0000", bad: 3 }, prefs);
    expect(sent).toEqual({
      tagColors: { work: "#ff0000" },
      editor: {
        lineNumbers: false,
        highlightWhitespace: false,
        rectangularSelection: false,
        theme: "",
        fontSize: 16,
        fontFamily: "",
        tabSize: 2,
        lineWrap: true,
        modalEditing: "",
      },
    });
    expect(Object.keys(sent.editor)).toEqual(Object.keys(defaultPrefs));
  });

  it("reads a folder's editor record key by key", () => {
    expect(prefsFromConfig({ lineNumbers: true, theme: 3, fontSize: 0, tabSize: 4, lineWrap: false, modalEditing: "vim" })).toEqual({
      ...defaultPrefs,
      lineNumbers: true,
      tabSize: 4,
      lineWrap: false,
      modalEditing: "vim",
    });
    expect(prefsFromConfig(null)).toEqual(defaultPrefs);
  });

  it("saves only with a folder open and swallows a failure", async () => {
    const invoke = vi.fn(async () => {
      throw "Permission denied (os error 13)";
    });
    configSources.invoke = invoke;
    configSources.folderRoot = () => null;
    await saveConfig();
    expect(invoke).not.toHaveBeenCalled();
    configSources.folderRoot = () => "/f";
    currentPrefs.lineNumbers = true;
    await expect(saveConfig()).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("save_workspace_config", { root: "/f", config: expect.objectContaining({ editor: expect.objectContaining({ lineNumbers: true }) }) });
  });
});

it.each([
  ["40", 10, 32, 16, 32],
  ["", 10, 32, 16, 16],
  ["abc", 10, 32, 16, 16],
  ["0", 1, 8, 2, 1],
  ["12.9", 10, 32, 16, 12],
  ["-3", 1, 8, 2, 1],
])("number field %j in %i..%i (default %i) stores %i", (text, min, max, fallback, stored) => {
  expect(readNumberField(text, min, max, fallback)).toBe(stored);
});

it("puts custom CSS last in the head and replaces it on the next folder", () => {
  document.head.innerHTML = "<style>p{}</style>";
  applyCustomCss("body{color:red}</style><script>x</script>");
  const style = document.head.lastElementChild!;
  expect(style.id).toBe("quorin-custom-css");
  expect(style.textContent).toBe("body{color:red}</style><script>x</script>");
  expect(document.head.querySelector("script")).toBeNull();
  applyCustomCss("");
  expect(document.querySelectorAll("#quorin-custom-css")).toHaveLength(1);
  expect(style.textContent).toBe("");
});
