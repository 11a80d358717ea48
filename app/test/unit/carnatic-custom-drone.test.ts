// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostApi } from "../../src/plugins/carnatic/host";
import type { PluginApi } from "../../src/plugins/host/types";
import { clearCustomDrone, loadCustomDrone } from "../../src/plugins/carnatic/sound/drone";

type Answer = "buffer" | "refused" | "never";

const decoded = { duration: 1 } as unknown as AudioBuffer;
let answers: Answer[];
let contexts: { closed: boolean; bytes: number }[];
let readFails: boolean;

/** A real-time context whose decodings answer, one context after another, as `answers` say. */
class ScriptedContext {
  private readonly record = { closed: false, bytes: 0 };
  constructor() {
    contexts.push(this.record);
  }
  decodeAudioData(bytes: ArrayBuffer): Promise<AudioBuffer> {
    this.record.bytes = bytes.byteLength;
    const answer = answers.shift() ?? "never";
    if (answer === "buffer") return Promise.resolve(decoded);
    if (answer === "refused") return Promise.reject(new DOMException("Decoding failed", "EncodingError"));
    return new Promise(() => undefined);
  }
  close(): Promise<void> {
    this.record.closed = true;
    return Promise.resolve();
  }
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.stubGlobal("AudioContext", ScriptedContext);
  answers = [];
  contexts = [];
  readFails = false;
  clearCustomDrone();
  setHostApi({
    invoke: async (command: string) => {
      if (command !== "read_file_bytes" || readFails) throw new Error("No such file or directory");
      return [82, 73, 70, 70];
    },
  } as unknown as PluginApi);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setHostApi(null);
});

describe("the user's own drone recording", () => {
  // The engine now and then never answers a decoding that a fresh try finishes; the wait for one
  // try is 5 s and a little more per byte.
  it.each<[string, Answer[], AudioBuffer | string, number]>([
    ["decoded at once", ["buffer"], decoded, 1],
    ["refused by the decoder", ["refused"], "undecodable", 1],
    ["decoded by a second try after one that never answered", ["never", "buffer"], decoded, 2],
    ["given up after three tries that never answered", ["never", "never", "never"], "undecodable", 3],
  ])("is %s", async (_, script, expected, tries) => {
    answers = script;
    const loading = loadCustomDrone("/music/tanpura.aiff");
    await vi.advanceTimersByTimeAsync(3 * 5_100);
    expect(await loading).toBe(expected);
    expect(contexts).toEqual(Array.from({ length: tries }, () => ({ closed: true, bytes: 4 })));
  });

  it("is unreadable when the file cannot be read, and no decoder is asked", async () => {
    readFails = true;
    expect(await loadCustomDrone("/music/gone.wav")).toBe("unreadable");
    expect(await loadCustomDrone("")).toBe("unreadable");
    expect(contexts).toEqual([]);
  });

  it("decodes a path once while it stays the chosen one", async () => {
    answers = ["buffer"];
    expect(await loadCustomDrone("/music/tanpura.flac")).toBe(decoded);
    expect(await loadCustomDrone("/music/tanpura.flac")).toBe(decoded);
    expect(contexts).toHaveLength(1);
  });
});
