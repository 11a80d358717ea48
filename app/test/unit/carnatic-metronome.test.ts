import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startLiveMetronome } from "../../src/plugins/carnatic/sound/metronome";
import { installFakeAudio, started } from "./carnatic-fake-audio";

let contexts: { currentTime: number; closed: boolean }[];

beforeEach(() => {
  vi.useFakeTimers();
  installFakeAudio();
  contexts = [];
  (globalThis as Record<string, unknown>).AudioContext = class {
    currentTime = 0;
    closed = false;
    sampleRate = 8000;
    destination = {};
    constructor() {
      contexts.push(this);
    }
    createBuffer(_c: number, length: number) {
      return { length, samples: null, copyToChannel() {} };
    }
    close() {
      this.closed = true;
      return Promise.resolve();
    }
  };
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as Record<string, unknown>).AudioContext;
});

describe("live metronome", () => {
  it.each([
    [0, 0.75],
    [undefined, 0.75],
    [500, 0.15],
    [5, 3],
  ])("at %s BPM beats every %s s, about a second ahead", (bpm, beat) => {
    const stop = startLiveMetronome([4, 2, 2], bpm);
    const times = started.map((s) => s.at);
    expect(times[0]).toBeCloseTo(0.15, 9);
    if (times.length > 1) expect(times[1]! - times[0]!).toBeCloseTo(beat, 9);
    expect(times.every((t) => t < 1)).toBe(true);
    stop();
  });

  it("calls onBeat with the cycle position, sam and anga starts, and nothing after stop", () => {
    const beats: [number, boolean, boolean][] = [];
    const stop = startLiveMetronome([3, 2], 240, (...b) => beats.push(b));
    const ctx = contexts[0]!;
    for (let step = 0; step < 10; step++) {
      ctx.currentTime += 0.2;
      vi.advanceTimersByTime(200);
    }
    expect(beats.slice(0, 7)).toEqual([
      [0, true, true], [1, false, false], [2, false, false], [3, false, true], [4, false, false], [0, true, true], [1, false, false],
    ]);
    const heard = beats.length;
    const scheduled = started.length;
    expect(scheduled).toBeGreaterThan(heard);
    stop();
    expect(ctx.closed).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(beats).toHaveLength(heard);
    expect(started).toHaveLength(scheduled);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("does nothing without a real-time audio context", () => {
    delete (globalThis as Record<string, unknown>).AudioContext;
    const stop = startLiveMetronome([4], 80, () => {
      throw new Error("no beats");
    });
    vi.advanceTimersByTime(3000);
    stop();
    expect(started).toHaveLength(0);
  });
});
