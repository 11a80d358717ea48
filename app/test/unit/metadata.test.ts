import { describe, expect, it } from "vitest";
import { cutText, mergeMeta, parseAiTags, toggleTagChange, typedTag, withNewTags } from "../../src/folder/metadata/meta";
import { menuPosition } from "../../src/folder/metadata/menu";
import { baseUrlFor, parseAiSettings, providerById } from "../../src/plugins/ai/providers";
import type { FileEntry } from "../../src/folder/model";

describe("parseAiTags", () => {
  it.each([
    ["numbered lines", "1. Machine Learning\n2. #physics\n3. data.", ["machine-learning", "physics", "data"]],
    ["a fenced JSON array", '```json\n["Deep Work", "#CLI", "a phrase that is clearly longer than thirty"]\n```  ', ["deep-work", "cli"]],
    ["a comma list with bullets and repeats", "- Rust, * rust ,• Web Dev,  ", ["rust", "web-dev"]],
    ["pieces that are not tags", "C++, ünïcode, _x, ok_1", ["ok_1"]],
    ["a bracket that is not JSON", "[draft, notes", ["notes"]],
    ["a JSON array of non-texts", "[42, true]", ["true"]],
    ["nothing", "   ", []],
  ])("reads %s", (_name, reply, tags) => {
    expect(parseAiTags(reply)).toEqual(tags);
  });
});

describe("cutText", () => {
  it("never cuts between the halves of a surrogate pair", () => {
    const text = "ab😀cd";
    expect(cutText(text, 3)).toBe("ab");
    expect(cutText(text, 4)).toBe("ab😀");
    expect(cutText(text, 99)).toBe(text);
    // The cut text survives a round trip through JSON unchanged.
    const cut = cutText("x".repeat(7999) + "😀", 8000);
    expect(JSON.parse(JSON.stringify(cut))).toBe("x".repeat(7999));
  });
});

describe("metadata changes", () => {
  const entry = { tags: ["a"], status: "active", pinned: true };

  it("keeps absent keys and clears the status given as null", () => {
    expect(mergeMeta(entry, {})).toEqual(entry);
    expect(mergeMeta(entry, { status: null })).toEqual({ tags: ["a"], status: null, pinned: true });
    expect(mergeMeta(entry, { tags: [], pinned: false })).toEqual({ tags: [], status: "active", pinned: false });
  });

  it("adds a tag to the notes that lack it, and removes it once all have it", () => {
    const notes = [{ tags: ["x"] }, { tags: ["y"] }, { tags: [] }] as unknown as FileEntry[];
    const add = toggleTagChange(notes, "x");
    expect(notes.map((n) => add(n).tags)).toEqual([["x"], ["y", "x"], ["x"]]);
    const all = notes.map((n) => ({ tags: add(n).tags })) as unknown as FileEntry[];
    const remove = toggleTagChange(all, "x");
    expect(all.map((n) => remove(n).tags)).toEqual([[], ["y"], []]);
  });

  it.each([
    ["#idea", "idea"],
    ["  ##two ", "#two"],
    ["   ", ""],
  ])("reads the typed tag %j as %j", (typed, tag) => {
    expect(typedTag(typed)).toBe(tag);
  });

  it("keeps at most six suggestions and only new ones", () => {
    expect(withNewTags(["a"], ["a", "b", "c", "d", "e", "f", "g"])).toEqual(["a", "b", "c", "d", "e", "f"]);
    expect(withNewTags(["a"], ["a"])).toBeNull();
    expect(withNewTags([], [])).toBeNull();
  });
});

describe("menuPosition", () => {
  it.each([
    [[100, 100, 200, 150, 1000, 700], { left: 100, top: 100 }],
    [[950, 650, 200, 150, 1000, 700], { left: 792, top: 542 }],
    [[2, 3, 200, 150, 1000, 700], { left: 6, top: 6 }],
    [[50, 50, 200, 900, 1000, 700], { left: 50, top: 6 }],
  ] as const)("places %j at %j", ([x, y, w, h, winW, winH], place) => {
    expect(menuPosition(x, y, w, h, winW, winH)).toEqual(place);
  });
});

describe("AI settings", () => {
  it.each([
    [null, "ollama", ""],
    ["not json", "ollama", ""],
    ['{"provider": "", "model": ""}', "ollama", ""],
    ['{"provider": "claude", "model": "m1"}', "claude", "m1"],
    ['["claude"]', "ollama", ""],
  ])("reads %j", (text, provider, model) => {
    expect(parseAiSettings(text)).toMatchObject({ provider, model });
  });

  it("looks up rows, falling back to the first, and sends each row's own base address", () => {
    expect(providerById("nope").id).toBe("ollama");
    expect(providerById("openai-compat").defaultBaseUrl).toBe("");
    expect(baseUrlFor(providerById("ollama"))).toBe("http://127.0.0.1:11434");
    expect(baseUrlFor(providerById("claude"))).toBeNull();
    expect(baseUrlFor(providerById("openai-compat"))).toBe("");
    // Addresses in the settings file are the assistant's own; tagging reads only provider and model.
    expect(parseAiSettings('{"baseUrls": {"ollama": "http://127.0.0.1:9/"}}')).toEqual({ provider: "ollama", model: "" });
  });
});
