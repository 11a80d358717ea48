// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostApi } from "../../src/plugins/carnatic/host";
import { parseScore } from "../../src/plugins/carnatic/notation/parse";
import type { PluginApi } from "../../src/plugins/host/types";
import { soundCommandChain } from "../../src/plugins/carnatic/sound/commands";
import { clearAudioBusy, leadInSeconds, markAudioBusy } from "../../src/plugins/carnatic/sound/leadin";
import { isScorePlaying, playKonnakkolRow, stopPlayback } from "../../src/plugins/carnatic/sound/playback";
import { playScore } from "../../src/plugins/carnatic/views/block-playback";
import { renderScheduled } from "../../src/plugins/carnatic/sound/offline";
import { fakeOfflineContext, installFakeAudio, renders } from "./carnatic-fake-audio";

interface Call {
  command: string;
  args: Record<string, unknown> | undefined;
}

let calls: Call[];
let statuses: string[];
let failNext: Map<string, string>;

function fakeHost(): PluginApi {
  return {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      calls.push({ command, args });
      const error = failNext.get(command);
      if (error !== undefined) {
        failNext.delete(command);
        throw error;
      }
      return null;
    },
    setStatus: (text: string) => statuses.push(text),
  } as unknown as PluginApi;
}

const commands = () => calls.map((c) => c.command);
const flush = () => vi.advanceTimersByTimeAsync(0);
const twoNotes = () => parseScore("tempo: 80\nS R");

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "performance", "requestAnimationFrame", "cancelAnimationFrame"] });
  installFakeAudio();
  calls = [];
  statuses = [];
  failNext = new Map();
  setHostApi(fakeHost());
  // Every test starts on a cold output.
  stopPlayback();
  await vi.advanceTimersByTimeAsync(60_000);
  calls.length = 0;
});

afterEach(() => {
  stopPlayback();
  vi.useRealTimers();
});

describe("playScore", () => {
  it("renders after the lead-in, plays the WAV, then goes idle at the end of the pass", async () => {
    const run = playScore(twoNotes());
    expect(isScorePlaying()).toBe(true);
    await flush();
    expect(statuses).toEqual(["♪ rendering 2 notes · veena…"]);
    // Cold output: 2.3 s of lead-in, two beats of 0.75 s, 0.4 s of tail.
    expect(renders[0]).toMatchObject({ frames: Math.ceil(4.2 * 44100), rate: 44100 });
    renders[0]!.finish();
    await run;
    expect(statuses.at(-1)).toBe("▶ playing 2 notes · veena");
    expect(commands()).toEqual(["stop_audio", "play_audio"]);
    const bytes = calls[1]!.args!.bytes as Uint8Array;
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(bytes.length).toBe(44 + 2 * Math.ceil(4.2 * 44100));
    await vi.advanceTimersByTimeAsync(4199);
    expect(isScorePlaying()).toBe(true);
    await vi.advanceTimersByTimeAsync(2);
    expect(isScorePlaying()).toBe(false);
    expect(statuses.at(-1)).toBe("");
    // A play within 6 s of the end starts warm.
    expect(leadInSeconds()).toBe(0.35);
  });

  it("sends only the newest run's render; a stop during a render sends nothing afterwards", async () => {
    void playScore(twoNotes());
    await flush();
    const second = playScore(parseScore("S R G"));
    await flush();
    renders[0]!.finish();
    renders[1]!.finish();
    await second;
    expect(commands()).toEqual(["stop_audio", "stop_audio", "play_audio"]);
    expect(statuses.filter((s) => s.startsWith("▶"))).toEqual(["▶ playing 3 notes · veena"]);

    calls.length = 0;
    const third = playScore(twoNotes());
    await flush();
    stopPlayback();
    renders[2]!.finish();
    await third;
    await flush();
    expect(commands()).toEqual(["stop_audio", "stop_audio"]);
    expect(isScorePlaying()).toBe(false);
  });

  it("takes its rendering or playing line off the status when stopped, and leaves a failure's", async () => {
    const run = playScore(twoNotes());
    await flush();
    stopPlayback();
    expect(statuses.slice(-2)).toEqual(["♪ rendering 2 notes · veena…", ""]);
    renders[0]!.finish();
    await run;
    const played = playScore(twoNotes());
    await flush();
    renders[1]!.finish();
    await played;
    expect(statuses.at(-1)).toBe("▶ playing 2 notes · veena");
    stopPlayback();
    expect(statuses.at(-1)).toBe("");
    await playScore(parseScore("tempo: 80\n, ,"));
    stopPlayback();
    expect(statuses.at(-1)).toBe("add some swaras first");
  });

  it("re-sends the very same bytes on every loop until stopped", async () => {
    const run = playScore(twoNotes(), 1, null, null, true);
    await flush();
    renders[0]!.finish();
    await run;
    const first = calls[1]!.args!.bytes;
    await vi.advanceTimersByTimeAsync(4200);
    await vi.advanceTimersByTimeAsync(4200);
    expect(commands()).toEqual(["stop_audio", "play_audio", "play_audio", "play_audio"]);
    expect(calls.slice(1).every((c) => c.args!.bytes === first)).toBe(true);
    expect(renders).toHaveLength(1);
    stopPlayback();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(commands().at(-1)).toBe("stop_audio");
    expect(commands().filter((c) => c === "play_audio")).toHaveLength(3);
  });

  it("plays faster with a tempo factor and caps the header's tempo", async () => {
    void playScore(parseScore("tempo: 80\nS R"), 2);
    await flush();
    expect(renders[0]!.frames).toBe(Math.ceil((2.3 + 2 * 0.375 + 0.4) * 44100));
    void playScore(parseScore("tempo: 500\nS R"));
    await flush();
    // A stop counts as the end of the expected sound: the output is still warm.
    expect(renders[1]!.frames).toBe(Math.ceil((0.35 + 2 * 0.15 + 0.4) * 44100));
  });

  type Case = [name: string, setup: () => unknown, score: () => ReturnType<typeof parseScore>, message: string, rendered: boolean];
  const failures: Case[] = [
    ["no offline audio", () => installFakeAudio(false), twoNotes, "audio not supported", false],
    ["a sequencing error", () => undefined, () => ({ meta: {}, items: null as never }), "play failed (sequencing): ", false],
    ["no sounding swara", () => undefined, () => parseScore("X , ;"), "add some swaras first", false],
    ["a failed render", () => undefined, twoNotes, "audio render failed: boom", true],
    ["a refused play_audio", () => failNext.set("play_audio", "audio thread stopped"), twoNotes, "playback failed: audio thread stopped", true],
  ];

  it.each(failures)("reports %s on the status line and under the block", async (_name, setup, score, message, rendered) => {
    setup();
    const block = document.createElement("div");
    const run = playScore(score(), 1, null, null, false, block);
    await flush();
    if (rendered) {
      if (message.startsWith("audio render")) renders[0]!.fail(new Error("boom"));
      else renders[0]!.finish();
    }
    await run;
    expect(statuses.at(-1)).toMatch(new RegExp(`^${message.replace(/[()]/g, "\\$&")}`));
    expect(block.querySelector(".cn-playerr")!.textContent).toBe(`⚠ ${statuses.at(-1)}`);
    expect(isScorePlaying()).toBe(false);
    expect(commands().filter((c) => c === "play_audio")).toHaveLength(message.startsWith("playback") ? 1 : 0);
    // A run that never sounded leaves the output cold.
    expect(leadInSeconds()).toBe(2.3);

    // The next successful hand-over removes the line.
    installFakeAudio();
    const again = playScore(twoNotes(), 1, null, null, false, block);
    await flush();
    renders[0]!.finish();
    await again;
    expect(block.querySelector(".cn-playerr")).toBeNull();
  });

  it("shrugs off a refused stop_audio", async () => {
    failNext.set("stop_audio", "audio thread stopped");
    stopPlayback();
    await flush();
    expect(statuses).toEqual([]);
  });

  it("moves the highlight along the swara cells and clears it", async () => {
    const block = document.createElement("div");
    block.innerHTML = '<span class="cn-sw">S</span><span class="cn-dur">,</span><span class="cn-sw">R</span>';
    const run = playScore(parseScore("tempo: 60\nS , R"), 1, null, null, false, block);
    await flush();
    renders[0]!.finish();
    await run;
    const playing = () => [...block.querySelectorAll(".cn-playing")].map((e) => e.textContent);
    await vi.advanceTimersByTimeAsync(2400);
    expect(playing()).toEqual(["S"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(playing()).toEqual(["R"]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(playing()).toEqual([]);
  });
});

describe("scheduled offline render", () => {
  it("runs the first window's jobs before rendering, in time order, and fails on a job that throws", async () => {
    const ran: number[] = [];
    const job = (at: number) => ({ at, run: () => ran.push(at) });
    const render = renderScheduled(fakeOfflineContext(10), [job(5), job(1), job(0.5), job(2.05), job(2.2)]);
    expect(ran).toEqual([0.5, 1, 2.05]);
    renders[0]!.finish();
    await render;
    const broken = renderScheduled(fakeOfflineContext(10), [{ at: 0, run: () => { throw new Error("no buffer"); } }]);
    await expect(broken).rejects.toThrow("no buffer");
    expect(renders).toHaveLength(1);
  });
});

describe("the lead-in clock and the command chain", () => {
  it("is cold at first, warm for 6 s after the expected end, warm again after a stop", () => {
    expect(leadInSeconds()).toBe(2.3);
    markAudioBusy(1);
    expect(leadInSeconds()).toBe(0.35);
    vi.advanceTimersByTime(6999);
    expect(leadInSeconds()).toBe(0.35);
    vi.advanceTimersByTime(2);
    expect(leadInSeconds()).toBe(2.3);
    markAudioBusy(100);
    clearAudioBusy();
    vi.advanceTimersByTime(5999);
    expect(leadInSeconds()).toBe(0.35);
  });

  // A fresh page: the module is loaded anew on a clock that starts at 0.
  it("counts the first 6 s after the page loads as warm", async () => {
    vi.useRealTimers();
    vi.useFakeTimers({ toFake: ["performance"] });
    vi.resetModules();
    const fresh = await import("../../src/plugins/carnatic/sound/leadin");
    expect(fresh.leadInSeconds()).toBe(0.35);
    vi.advanceTimersByTime(5999);
    expect(fresh.leadInSeconds()).toBe(0.35);
    vi.advanceTimersByTime(2);
    expect(fresh.leadInSeconds()).toBe(2.3);
  });

  it("sends each sound command only after the previous one settled, also after a failure, and tells when all have", async () => {
    const sent: string[] = [];
    let finishPlay: () => void = () => {};
    const chain = soundCommandChain(() => async (command) => {
      sent.push(command);
      if (command === "play_audio") await new Promise<void>((resolve) => (finishPlay = resolve));
      if (command === "play_audio_bg") throw "audio thread stopped";
    });
    const play = chain.play(new Uint8Array(4));
    const stop = chain.stop();
    let idle = false;
    void chain.settled().then(() => (idle = true));
    await flush();
    expect(sent).toEqual(["play_audio"]);
    expect(idle).toBe(false);
    finishPlay();
    await play;
    await stop;
    await flush();
    expect(idle).toBe(true);
    expect(sent).toEqual(["play_audio", "stop_audio"]);
    await expect(chain.playBackground(new Uint8Array(1))).rejects.toBe("audio thread stopped");
    await chain.stop();
    expect(sent).toEqual(["play_audio", "stop_audio", "play_audio_bg", "stop_audio"]);
  });
});

describe("playKonnakkolRow", () => {
  const row = (text: string) => {
    const item = parseScore(`Ko: ${text}`).items[0];
    if (item?.kind !== "konnakkol") throw new Error("not a konnakkol row");
    return item;
  };

  it.each([
    ["without tempo: one pulse every 0.3 s whatever the gati", "Ta ka | Dhi2 ||", {}, 3, 2.3 + 4 * 0.3 + 0.6],
    ["tempo 60 and gati 4", "Ta ka di mi", { tempo: "60" }, null, 2.3 + 4 * 0.25 + 0.6],
    ["a gati of 0 counts as absent", "Ta ka", { tempo: "60", gati: "2" }, 0, 2.3 + 2 * 0.5 + 0.6],
  ] as const)("%s", async (_name, sollus, meta, gati, seconds) => {
    await playKonnakkolRow(row(sollus).sollus, meta, gati);
    expect(commands()).toEqual(["play_audio"]);
    expect((calls[0]!.args!.bytes as Uint8Array).length).toBe(44 + 2 * Math.ceil(seconds * 44100));
  });

  it("does nothing without sollus, and puts the clock back when the play is refused", async () => {
    await playKonnakkolRow(row("| ||").sollus, {}, null);
    expect(calls).toEqual([]);
    failNext.set("play_audio", "audio thread stopped");
    await playKonnakkolRow(row("Ta").sollus, {}, null);
    expect(statuses).toEqual([]);
    expect(leadInSeconds()).toBe(2.3);
  });
});
