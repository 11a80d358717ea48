// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  BUILT_IN_DRONE_FRAMES,
  builtInDroneWav,
  droneNotes,
  foldPlaybackRate,
  saPitchChoices,
  tanpuraPluck,
} from "../../src/plugins/carnatic/sound/tanpura";
import { fadeLoopEnds, renderSampleDrone, renderSynthDrone, silentWav, talaBeatLevels } from "../../src/plugins/carnatic/sound/drone";
import { centsOff } from "../shared/measure-pitch.mjs";
import { installFakeAudio, renders } from "./carnatic-fake-audio";
import { clampBpm } from "../../src/plugins/carnatic/views/shruti-box";
import { beginDroneRun, droneLoopSeconds, isDroneOn, litBeat, playDroneLoop, stopDrone, watchDrone } from "../../src/plugins/carnatic/sound/drone-loop";
import { setSoundHost, type SoundHost } from "../../src/plugins/carnatic/sound/host";
import { markAudioBusy } from "../../src/plugins/carnatic/sound/leadin";

/** The frequency of the strongest spectral line between lo and hi Hz (Hann window, 0.01 Hz grid
 *  refined by a parabola), over the samples from `from`. */
function spectralPeak(samples: Float32Array, rate: number, lo: number, hi: number, from = 0, span = samples.length - from): number {
  const frame = samples.subarray(from, from + span);
  const windowed = Float64Array.from(frame, (s, i) => s * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (frame.length - 1))));
  const power = (f: number) => {
    let re = 0;
    let im = 0;
    const w = (2 * Math.PI * f) / rate;
    for (let i = 0; i < windowed.length; i++) {
      re += windowed[i]! * Math.cos(w * i);
      im -= windowed[i]! * Math.sin(w * i);
    }
    return re * re + im * im;
  };
  // A coarse scan for the main lobe (about 2 Hz wide over a second), then a fine one inside it.
  const scan = (from: number, to: number, step: number) => {
    let best = from;
    let bestPower = -1;
    for (let f = from; f <= to; f += step) {
      const p = power(f);
      if (p > bestPower) [best, bestPower] = [f, p];
    }
    return best;
  };
  const coarse = scan(lo, hi, 0.5);
  const best = scan(coarse - 0.5, coarse + 0.5, 0.02);
  const [a, b, c] = [power(best - 0.02), power(best), power(best + 0.02)];
  return best + (0.02 * (a - c)) / (2 * (a + c - 2 * b) || 1);
}

describe("tanpuraPluck", () => {
  const pluck = tanpuraPluck(44100, 261.63);

  it("is 3.2 s long, starts at 0, peaks at 0.7 and repeats for the same seed", () => {
    expect(pluck.length).toBe(141120);
    expect(pluck[0]).toBe(0);
    expect(pluck.reduce((m, s) => Math.max(m, Math.abs(s)), 0)).toBeCloseTo(0.7, 6);
    expect(tanpuraPluck(44100, 261.63)).toEqual(pluck);
    expect(tanpuraPluck(44100, 261.63, 3.2, 2)).not.toEqual(pluck);
  });

  // A whole-sample delay line with a two-cell average sounds about 10 cents flat; the string must
  // sound at its own frequency.
  it.each([261.63, 466.16])("sounds within 4 cents of %s Hz", (f) => {
    const samples = tanpuraPluck(44100, f);
    const peak = spectralPeak(samples, 44100, f * 0.97, f * 1.03, 4410, 44100);
    expect(Math.abs(centsOff(peak, f))).toBeLessThan(4);
  }, 30_000);
});

describe("drone arithmetic", () => {
  it("gives the pluck cycles, Sa choices and folded rates", () => {
    const pa = droneNotes(200, 7);
    expect(pa[0]).toBeCloseTo(149.83, 2);
    expect(pa.slice(1)).toEqual([200, 200, 100]);
    expect(droneNotes(200, null)).toEqual([200, 200, 100]);
    expect(saPitchChoices).toHaveLength(37);
    expect([saPitchChoices[0], saPitchChoices[36]]).toEqual([{ value: "65.41", label: "C2" }, { value: "523.25", label: "C5" }]);
    expect(saPitchChoices.find((c) => c.label === "C4")!.value).toBe("261.63");
    expect(foldPlaybackRate(261.63 / 329.63)).toBeCloseTo(0.7937, 4);
    expect(foldPlaybackRate(220 / 329.63)).toBeCloseTo(1.3348, 4);
  });

  it("fades a third of a short loop and 2.5 s of a long one", () => {
    const fades = (seconds: number) => {
      const calls: number[][] = [];
      const gain = { setValueAtTime: (v: number, t: number) => calls.push([v, t]), linearRampToValueAtTime: (v: number, t: number) => calls.push([v, t]) };
      fadeLoopEnds(gain as unknown as AudioParam, 0.5, seconds);
      return calls;
    };
    expect(fades(6)).toEqual([[0, 0], [0.5, 2], [0.5, 4], [0, 6]]);
    expect(fades(10)).toEqual([[0, 0], [0.5, 2.5], [0.5, 7.5], [0, 10]]);
  });

  it("marks sam and anga starts among the beats", () => {
    const beats = talaBeatLevels([4, 2, 2], 60, 9);
    expect(beats.map((b) => b.level)).toEqual([2, 0, 0, 0, 1, 0, 1, 0, 2]);
    expect(beats[1]!.at).toBeCloseTo(1.05, 9);
  });

  // A loop of whole cycles clicks every beat of them and not the next sam, which the next copy plays.
  it.each([
    ["Adi at 60 bpm, one cycle", [4, 2, 2], 60, 8, 8],
    ["Adi at 100 bpm, 38 cycles", [4, 2, 2], 100, 182.4, 304],
    ["Misra Chapu at 240 bpm, 103 cycles", [3, 4], 240, 180.25, 721],
  ])("clicks %s without its next sam", (_, angas, bpm, until, count) => {
    const beats = talaBeatLevels(angas, bpm, until);
    expect(beats).toHaveLength(count);
    expect(beats[0]!.level).toBe(2);
    expect(beats.at(-1)!.level).toBe(0);
  });
});

describe("shruti loop lengths", () => {
  it.each([
    ["no metronome", null, 72, 180],
    ["Adi at 72 bpm: 27 cycles", [4, 2, 2], 72, 180],
    ["Misra Chapu at 72 bpm: 31 cycles", [3, 4], 72, (31 * 7 * 60) / 72],
    ["Misra Chapu at 240 bpm: 103 cycles", [3, 4], 240, (103 * 7 * 60) / 240],
    ["a cycle longer than the loop is played whole", [400], 20, 1200],
  ])("%s", (_, angas, bpm, seconds) => expect(droneLoopSeconds(angas, bpm)).toBeCloseTo(seconds, 9));

  it("clamps the bpm field", () => {
    expect([500, 0, 19.6, 72].map(clampBpm)).toEqual([240, 20, 20, 72]);
  });
});

describe("the drone's copy loop", () => {
  let sent: [command: string, at: number][];

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    sent = [];
    const host = { invoke: async (command: string) => void sent.push([command, performance.now()]) };
    setSoundHost(host as unknown as SoundHost);
  });

  afterEach(() => {
    stopDrone();
    setSoundHost(null);
    vi.useRealTimers();
  });

  const loop = { wav: new Uint8Array(4), seconds: 10, period: 7.5 };

  it("sends copies on the period's grid from a warm output, tells its watcher, and ends at the duration", async () => {
    markAudioBusy(1);
    const changes: boolean[] = [];
    const unwatch = watchDrone(() => changes.push(isDroneOn()));
    const current = beginDroneRun();
    await playDroneLoop(loop, current, [4, 2, 2], 120, 0.5);
    const first = sent[0]![1];
    await vi.advanceTimersByTimeAsync(22_600);
    expect(sent.map(([command, at]) => [command, at - first])).toEqual([
      ["play_audio", 0],
      ["play_audio_bg", 7500],
      ["play_audio_bg", 15000],
      ["play_audio_bg", 22500],
    ]);
    // At 120 bpm, 1 s after the leading copy's first click (50 ms in) its third beat sounds.
    expect([litBeat(first + 22_500 + 1050, 8), litBeat(first + 22_500 + 40, 8)]).toEqual([2, 7]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect([isDroneOn(), current(), sent.at(-1)![0]]).toEqual([false, false, "stop_audio"]);
    expect(changes).toEqual([true, true, false]);
    unwatch();
  });

  it("warms a cold output first, and a Stop during the warm-up sends no copy", async () => {
    vi.advanceTimersByTime(60_000);
    const current = beginDroneRun();
    const run = playDroneLoop(loop, current, null, 72, 0);
    await vi.advanceTimersByTimeAsync(1000);
    stopDrone();
    await vi.advanceTimersByTimeAsync(5000);
    await run;
    expect(sent.map(([command]) => command)).toEqual(["play_audio", "stop_audio"]);
  });
});

describe("the built-in drone file", () => {
  it("is a 22.76 s stereo 16-bit 44.1 kHz WAV peaking at 0.7, the same bytes every time", () => {
    const wav = builtInDroneWav();
    const view = new DataView(wav.buffer);
    expect(wav.length).toBe(4_014_908);
    expect([view.getUint16(22, true), view.getUint32(24, true), view.getUint16(34, true)]).toEqual([2, 44100, 16]);
    expect(view.getUint32(40, true)).toBe(BUILT_IN_DRONE_FRAMES * 4);
    let peak = 0;
    for (let at = 44; at < wav.length; at += 2) peak = Math.max(peak, Math.abs(view.getInt16(at, true)));
    expect(peak).toBe(Math.trunc(0.7 * 32767));
    expect(Buffer.compare(Buffer.from(builtInDroneWav()), Buffer.from(wav))).toBe(0);
  }, 60_000);
});

describe("loop lengths", () => {
  beforeEach(() => installFakeAudio());

  it.each([
    ["180 s synth", 180, 7_938_000],
    ["Adi at 72 bpm, 27 cycles", (27 * 8 * 60) / 72, 7_938_000],
    ["Misra Chapu at 72 bpm, 31 cycles", (31 * 7 * 60) / 72, 7_974_750],
    ["Misra Chapu at 240 bpm, 103 cycles", (103 * 7 * 60) / 240, 7_949_025],
  ])("%s renders the right number of frames", async (_, seconds, frames) => {
    const pending = renderSynthDrone(261.63, "Pa", 0, seconds, 0.8, { angas: [3, 4], bpm: 72, until: seconds });
    await Promise.resolve();
    expect(renders.at(-1)!.frames).toBe(frames);
    renders.at(-1)!.finish();
    const wav = (await pending)!;
    expect(wav.length).toBe(44 + 2 * frames);
  });

  it("shifts a recording to Sa at a folded rate and measures the loop by it", async () => {
    const recording = { duration: BUILT_IN_DRONE_FRAMES / 44100 } as AudioBuffer;
    for (const [sa, frames] of [[261.63, 632_296], [220, 375_972]] as const) {
      const pending = renderSampleDrone(recording, 329.63, sa, 0, 1);
      await Promise.resolve();
      expect(renders.at(-1)!.frames).toBe(frames);
      renders.at(-1)!.finish();
      expect((await pending)!.wav.length).toBe(44 + 2 * frames);
    }
    expect(await renderSampleDrone(null, 329.63, 220, 0, 1)).toBeNull();
    expect(await renderSampleDrone(recording, 0, 220, 0, 1)).toBeNull();
  });

  it("makes silence of the asked length", () => {
    expect(silentWav(2.6).length).toBe(44 + 2 * 57_330);
    expect(silentWav(0).length).toBe(46);
  });
});

describe("the built-in recording's load", () => {
  afterEach(() => vi.unstubAllGlobals());

  // Start, Stop, Start on the recorded voice asks twice while the first load still runs.
  it.each([
    ["a load that works is shared by a call made while it runs", true],
    ["a load that failed is not tried again", false],
  ])("%s", async (_, ok) => {
    vi.resetModules();
    const { loadBuiltInDrone } = await import("../../src/plugins/carnatic/sound/drone");
    const recording = { duration: 22.76 } as AudioBuffer;
    let fetches = 0;
    let answer: () => void = () => {};
    vi.stubGlobal("fetch", async () => {
      fetches++;
      await new Promise<void>((resolve) => (answer = resolve));
      return { ok, arrayBuffer: async () => new ArrayBuffer(8) };
    });
    vi.stubGlobal("AudioContext", class {
      decodeAudioData = async () => recording;
      close = async () => undefined;
    });
    const first = loadBuiltInDrone();
    const second = loadBuiltInDrone();
    answer();
    const expected = ok ? recording : null;
    expect([await first, await second, await loadBuiltInDrone()]).toEqual([expected, expected, expected]);
    expect(fetches).toBe(1);
  });
});
