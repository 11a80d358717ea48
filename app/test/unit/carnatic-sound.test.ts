import { describe, expect, it } from "vitest";
import { encodeWav } from "../../src/plugins/carnatic/sound/wav";
import {
  bowedLines,
  bowedStringSamples,
  fluteSamples,
  gamakaCents,
  gamakaCurve,
  instrumentByName,
  instrumentTable,
  pluckedStringSamples,
} from "../../src/plugins/carnatic/sound/voices";
import { scheduleNote, voiceOutputChain } from "../../src/plugins/carnatic/sound/voices";
import { aperiodicLevel, centsOff, measurePitch } from "../shared/measure-pitch.mjs";
import { automation, created, fakeOfflineContext, installFakeAudio, stopped } from "./carnatic-fake-audio";

/** A small seeded uniform source in [0, 1). */
export function seeded(seed: number): () => number {
  let state = seed >>> 0 || 1;
  return () => {
    state = (Math.imul(1664525, state) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

describe("encodeWav", () => {
  it("writes the 44-byte header and clamped, truncated 16-bit samples", () => {
    const bytes = encodeWav([[-1.5, -1, -0.5, 0, 0.5, 1, 1.5]], 22050);
    const view = new DataView(bytes.buffer);
    const ascii = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
    expect(bytes.length).toBe(58);
    expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect(view.getUint32(4, true)).toBe(36 + 14);
    expect([view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([16, 1, 1]);
    expect([view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([22050, 44100, 2, 16]);
    expect(view.getUint32(40, true)).toBe(14);
    const samples = Array.from({ length: 7 }, (_, i) => view.getInt16(44 + 2 * i, true));
    expect(samples).toEqual([-32768, -32768, -16384, 0, 16383, 32767, 32767]);
  });

  it("interleaves two channels frame by frame", () => {
    const bytes = encodeWav([[0.5, 0, -0.5], [1, -1, 0]], 44100);
    const view = new DataView(bytes.buffer);
    expect(view.getUint16(22, true)).toBe(2);
    expect(view.getUint16(32, true)).toBe(4);
    expect(view.getUint32(28, true)).toBe(176400);
    expect(view.getUint32(40, true)).toBe(12);
    expect(Array.from({ length: 6 }, (_, i) => view.getInt16(44 + 2 * i, true))).toEqual([16383, 32767, 0, -32768, -16384, 0]);
  });
});

describe("gamaka curves", () => {
  it.each([
    ["/", 0, -300],
    ["/", 0.2, -150],
    ["/", 0.4, 0],
    ["\\", 0, 300],
    ["^", 0.18, 200],
    ["^", 0.26, 100],
    ["^", 0.34, 0],
    ["^", 0.9, 0],
    ["~", 1 / 6, 55],
    ["w", 0.25, 70],
    ["x", 0.5, 0],
  ])("%s at t=%s is %s cents", (symbol, t, cents) => {
    expect(gamakaCents(symbol, t)).toBeCloseTo(cents, 6);
  });

  it("makes a 29-point curve only for a long enough note with gamaka playback on", () => {
    const curve = gamakaCurve("/", 440, 1, true)!;
    expect(curve).toHaveLength(29);
    expect(curve[0]).toBeCloseTo(440 * 2 ** (-300 / 1200), 3);
    expect(curve[28]).toBeCloseTo(440, 3);
    expect(gamakaCurve("~", 440, 0.05, true)).toBeNull();
    expect(gamakaCurve("~", 440, 1, false)).toBeNull();
    expect(gamakaCurve(undefined, 440, 1, true)).toBeNull();
  });
});

describe("instrument voices", () => {
  it("falls back to the veena for a name outside the table", () => {
    expect(instrumentByName("sitar")).toBe(instrumentTable.veena);
    expect(instrumentByName("toString")).toBe(instrumentTable.veena);
    expect(instrumentByName("violin")).toBe(instrumentTable.violin);
  });

  it("plucks the same string from the same noise", () => {
    const a = pluckedStringSamples(100, 2000, 0.996, 0.5, seeded(5));
    const b = pluckedStringSamples(100, 2000, 0.996, 0.5, seeded(5));
    expect(a).toEqual(b);
    expect(a.subarray(0, 100).every((x) => x >= -1 && x < 1)).toBe(true);
  });

  // What each model's loop sounds at, times the playback rate the voice gives it, must be the note.
  const rate = 44100;
  it.each([261.63, 440, 784.89])("the plucked loop at its playback rate sounds %s Hz", (hz) => {
    const loop = Math.max(2, Math.floor(rate / hz + 0.5));
    const playbackRate = (hz * (loop - 1 + 0.5)) / rate;
    const samples = pluckedStringSamples(loop, rate, 0.996, 0.5, seeded(9));
    const sounding = measurePitch(samples, rate, { from: 2000, span: 20000 }) * playbackRate;
    expect(Math.abs(centsOff(sounding, hz))).toBeLessThan(3);
  });

  it.each([261.63, 440, 784.89])("the bowed loop at its playback rate sounds %s Hz", (hz) => {
    const { a, b } = bowedLines(hz, rate);
    const playbackRate = (hz * (a + b + 1)) / rate;
    const samples = bowedStringSamples(hz, rate, rate, 0.5, 3, 0.99);
    const sounding = measurePitch(samples, rate, { from: 8000, span: 20000 }) * playbackRate;
    expect(Math.abs(centsOff(sounding, hz))).toBeLessThan(8);
    expect(Math.max(...samples.map(Math.abs))).toBeCloseTo(0.9, 5);
  });
});

describe("the flute", () => {
  // Every swarasthana from mandra Sa to tara Sa, for a low, a middle and a high Sa, at the rates of
  // block playback and of the note renderer.
  it("sounds every swara from S. to S+ within 5 cents of its note", () => {
    const off: string[] = [];
    for (const rate of [44100, 22050]) {
      for (const sa of [196, 261.63, 349.23]) {
        for (let semi = -12; semi <= 12; semi++) {
          const hz = sa * 2 ** (semi / 12);
          const samples = fluteSamples(hz, rate, Math.round(0.5 * rate), 1, 0.32, 0.6, seeded(semi + 13));
          const cents = centsOff(measurePitch(samples, rate, { from: Math.round(0.05 * rate), span: Math.round(0.3 * rate), fmin: hz / 1.5, fmax: hz * 1.5 }), hz);
          if (!(Math.abs(cents) < 5)) off.push(`${hz.toFixed(2)} Hz at ${rate}: ${cents.toFixed(1)} cents`);
        }
      }
    }
    expect(off).toEqual([]);
  }, 60_000);

  it("blows a tone with breath noise on it and no DC", () => {
    const rate = 44100;
    const steady = { from: Math.round(0.2 * rate), span: Math.round(0.3 * rate) };
    const breathy = fluteSamples(261.63, rate, rate, 1, 0.32, 0.6, seeded(3));
    const mean = breathy.reduce((sum, x) => sum + x, 0) / breathy.length;
    expect(Math.abs(mean)).toBeLessThan(0.01 * 0.9);
    expect(Math.max(...breathy.map(Math.abs))).toBeCloseTo(0.9, 5);
    // Audible, and still a tone rather than a hiss; the breath's noise is what puts it there.
    const noise = aperiodicLevel(breathy, rate, 261.63, steady);
    expect(noise).toBeGreaterThan(-40);
    expect(noise).toBeLessThan(-25);
    const clean = aperiodicLevel(fluteSamples(261.63, rate, rate, 1, 0.32, 0.6, () => 0.5), rate, 261.63, steady);
    expect(clean).toBeLessThan(noise - 10);
  });
});

describe("scheduling a note", () => {
  const schedule = (name: keyof typeof instrumentTable, duration: number, gamaka: string | null, gamakaPlayback = true, hz = 440) => {
    installFakeAudio();
    const ctx = fakeOfflineContext(2, 8000);
    scheduleNote(ctx, ctx.destination, instrumentTable[name], hz, 0.1, duration, gamaka, { gamakaPlayback, random: seeded(1) });
    return {
      kinds: created.map((c) => c.kind).sort(),
      curves: automation.filter(([method]) => method === "setValueCurveAtTime").length,
      vibrato: created.filter((c) => c.kind === "OscillatorNode" && c.options?.type === "sine").map((c) => c.options?.frequency),
      depth: created.filter((c) => c.kind === "GainNode").map((c) => c.options?.gain).sort(),
    };
  };

  it("bends a violin note with a gamaka and gives it no vibrato; without one, 12 cents at 5.5 Hz", () => {
    expect(schedule("violin", 1, "~")).toMatchObject({ curves: 1, vibrato: [] });
    expect(schedule("violin", 1, null)).toMatchObject({ curves: 0, vibrato: [5.5], depth: [0, 12] });
  });

  it.each([
    ["a note of 0.05 s", "veena", 0.05, true],
    ["gamaka playback off", "harmonium", 1, false],
  ] as const)("plays at a fixed pitch for %s", (_name, instrument, duration, on) => {
    expect(schedule(instrument, duration, "~", on).curves).toBe(0);
  });

  it("plays the veena and the flute from a buffer, the harmonium and sine from an oscillator", () => {
    expect(schedule("veena", 1, null).kinds).toEqual(["AudioBufferSourceNode", "GainNode"]);
    // The flute's oscillator and second gain are its vibrato; its bore is tuned, so it plays at
    // rate 1, and it stops 0.05 s after the note.
    expect(schedule("flute", 1, null)).toMatchObject({ kinds: ["AudioBufferSourceNode", "GainNode", "GainNode", "OscillatorNode"], vibrato: [5], depth: [0, 7] });
    expect(automation).toContainEqual(["setValueAtTime", 1, 0.1]);
    expect(stopped.find((s) => s.kind === "AudioBufferSourceNode")!.at).toBeCloseTo(1.15, 9);
    // A note too high for the bore at this rate still sounds, on the oscillator.
    expect(schedule("flute", 1, null, true, 900).kinds).toEqual(["GainNode", "GainNode", "OscillatorNode", "OscillatorNode"]);
    expect(schedule("harmonium", 1, null).kinds).toEqual(["GainNode", "OscillatorNode"]);
  });

  it("adds the body resonances to the violin's chain only", () => {
    installFakeAudio();
    voiceOutputChain(fakeOfflineContext(1), instrumentTable.violin);
    expect(created.map((c) => c.kind)).toEqual(["BiquadFilterNode", "BiquadFilterNode", "BiquadFilterNode", "BiquadFilterNode", "GainNode"]);
    installFakeAudio();
    voiceOutputChain(fakeOfflineContext(1), instrumentTable.sine);
    expect(created.map((c) => c.kind)).toEqual(["BiquadFilterNode", "GainNode"]);
  });
});
