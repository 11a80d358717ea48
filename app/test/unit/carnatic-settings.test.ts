// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { currentSettings, defaultMusicSettings, loadMusicSettings, reloadMusicSettings, saveMusicSettings, type MusicSettings } from "../../src/plugins/carnatic/settings";
import { openMusicSettingsDialog } from "../../src/plugins/carnatic/views/settings-dialog";

const PATH = "/notes/.quorin/carnatic/settings.json";

/** A host with one folder whose files live in a map; `root` null is no folder. */
function fakeHost(files: Record<string, string> = {}, root: string | null = "/notes") {
  const writes: string[] = [];
  return {
    files,
    writes,
    storageDir: (name: string) => (root ? `${root}/.quorin/${name}` : null),
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      const path = String(args.path);
      if (command === "load_document") {
        if (!(path in files)) throw new Error("No such file or directory (os error 2)");
        return files[path] as T;
      }
      if (command === "write_file") {
        writes.push(path);
        files[path] = String(args.contents);
        return null as T;
      }
      throw new Error(`unexpected ${command}`);
    },
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("loading and saving", () => {
  it.each([
    ["no file", undefined, {}],
    ["invalid JSON", "{not json", {}],
    ["a JSON list", "[1]", {}],
    ["an unknown instrument", '{"instrument":"sitar"}', {}],
    ["a known instrument and an extra key", '{"instrument":"flute","theme":"x","defaultSa":220}', { instrument: "flute", theme: "x", defaultSa: 220 }],
  ])("%s", async (_name, text, overrides) => {
    const host = fakeHost(text === undefined ? {} : { [PATH]: text });
    expect(await loadMusicSettings(host)).toEqual({ ...defaultMusicSettings, ...overrides });
  });

  it("keeps extra keys through a save, indented by two spaces, and writes nothing without a folder", async () => {
    const host = fakeHost({ [PATH]: '{"extra":[1]}' });
    const settings = await loadMusicSettings(host);
    await saveMusicSettings(host, settings);
    expect(host.files[PATH]).toBe(JSON.stringify({ ...defaultMusicSettings, extra: [1] }, null, 2));
    const none = fakeHost({}, null);
    expect(await loadMusicSettings(none)).toEqual(defaultMusicSettings);
    await saveMusicSettings(none, { ...defaultMusicSettings });
    expect(none.writes).toEqual([]);
  });

  it("makes the folder opened last current when its load finishes before the previous folder's", async () => {
    const pending = new Map<string, (text: string) => void>();
    let root = "/a";
    const host = {
      storageDir: (name: string) => `${root}/.quorin/${name}`,
      invoke: <T>(_command: string, args: Record<string, unknown> = {}) => new Promise<T>((resolve) => pending.set(String(args.path), resolve as never)),
    };
    reloadMusicSettings(host);
    root = "/b";
    reloadMusicSettings(host);
    pending.get("/b/.quorin/carnatic/settings.json")!('{"defaultTempo":120}');
    await settle();
    pending.get("/a/.quorin/carnatic/settings.json")!('{"defaultTempo":60}');
    await settle();
    expect(currentSettings.defaultTempo).toBe(120);
  });

  it("ignores a failed write", async () => {
    const host = { storageDir: () => "/ro", invoke: async () => Promise.reject(new Error("Permission denied")) };
    await expect(saveMusicSettings(host, { ...defaultMusicSettings })).resolves.toBeUndefined();
  });
});

describe("the dialog", () => {
  afterEach(() => document.body.replaceChildren());

  const open = (settings: MusicSettings, host = fakeHost()) => {
    const changes: MusicSettings[] = [];
    const back = openMusicSettingsDialog(host, settings, (s) => changes.push(s));
    // By attribute: jsdom answers "#id" from the document's first element with that id.
    const q = <T extends HTMLElement>(id: string) => back.querySelector<T>(`[id="${id}"]`)!;
    const change = (id: string, value: string, event = "change") => {
      const control = q<HTMLInputElement>(id);
      control.value = value;
      control.dispatchEvent(new Event(event));
    };
    return { back, q, change, changes, host };
  };

  it("shows the record and writes each change into it and the file", async () => {
    const settings = { ...defaultMusicSettings, droneFineCents: -30, defaultRaga: 'A&amp;B "q"' };
    const { q, change, changes, host } = open(settings);
    expect(q<HTMLInputElement>("s-cents").value).toBe("-30");
    expect(q<HTMLInputElement>("s-raga").value).toBe('A&amp;B "q"');
    expect(q<HTMLSelectElement>("s-sa").selectedOptions[0]!.textContent).toBe("Auto");
    change("s-sa", "196.00");
    expect(settings.defaultSa).toBe(196);
    change("s-tempo", "1000");
    expect(settings.defaultTempo).toBe(400);
    change("s-tempo", "");
    expect(settings.defaultTempo).toBe(80);
    change("s-inst", "flute");
    change("s-cents", "12", "input");
    expect(q("s-cents-v").textContent).toBe("12");
    q<HTMLInputElement>("s-gamaka").click();
    expect([settings.instrument, settings.droneFineCents, settings.gamakaPlayback]).toEqual(["flute", 12, false]);
    expect(changes.length).toBe(6);
    expect(changes.every((c) => c === settings)).toBe(true);
    await settle();
    expect(JSON.parse(host.files[PATH]!)).toMatchObject({ defaultSa: 196, defaultTempo: 80, defaultRaga: 'A&amp;B "q"', instrument: "flute" });
  });

  it("shows a stored Sa selected and marks raga and tala names known or custom", () => {
    const { q, change } = open({ ...defaultMusicSettings, defaultSa: 196 });
    expect(q<HTMLSelectElement>("s-sa").selectedOptions[0]!.textContent).toBe("G3 · 196.00 Hz");
    const hint = (value: string, id = "raga") => {
      change(`s-${id}`, value, "input");
      return q(`s-${id}-hint`).textContent;
    };
    expect([hint("Todi"), hint("hanumatodi (todi)"), hint("  "), hint("misra chapu", "tala")]).toEqual(["• custom", "✓ known", "", "✓ known"]);
    expect(q("s-raga-list").children).toHaveLength(90);
    expect(q("s-tala-list").firstElementChild!.getAttribute("value")).toBe("Adi");
  });

  it("closes on Done and on a press on the backdrop, not on the box", () => {
    const first = open({ ...defaultMusicSettings });
    first.back.querySelector(".cn-set-box")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(first.back.isConnected).toBe(true);
    first.back.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(first.back.isConnected).toBe(false);
    const second = open({ ...defaultMusicSettings });
    second.q<HTMLButtonElement>("s-close").click();
    expect(second.back.isConnected).toBe(false);
  });

  it("never writes into a folder opened after it: it closes as that folder's settings load, or at the next change", async () => {
    const files = { [PATH]: '{"defaultTempo":90}', "/other/.quorin/carnatic/settings.json": '{"defaultTempo":130}' };
    let root = "/notes";
    const host = { ...fakeHost(files), storageDir: (name: string) => `${root}/.quorin/${name}` };
    const byLoad = open({ ...defaultMusicSettings, defaultTempo: 90 }, host);
    root = "/other";
    reloadMusicSettings(host);
    expect(byLoad.back.isConnected).toBe(false);
    root = "/notes";
    const byChange = open({ ...defaultMusicSettings, defaultTempo: 90 }, host);
    root = "/other";
    byChange.change("s-tempo", "100");
    expect(byChange.back.isConnected).toBe(false);
    await settle();
    expect([host.writes, byChange.changes]).toEqual([[], []]);
    expect(files["/other/.quorin/carnatic/settings.json"]).toBe('{"defaultTempo":130}');
  });

  it("two open dialogs each work on their own controls", () => {
    const a = { ...defaultMusicSettings };
    const b = { ...defaultMusicSettings };
    open(a);
    const second = open(b);
    second.change("s-inst", "sine");
    expect([a.instrument, b.instrument]).toEqual(["veena", "sine"]);
  });
});
