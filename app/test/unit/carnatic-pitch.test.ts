import { describe, expect, it } from "vitest";
import {
  estimateTempo,
  estimateTonic,
  fftRadix2,
  noiseFloorSpectrum,
  otsuThreshold,
  salienceHz,
  segmentNotes,
  stftMagnitudes,
  tonicFromPitchTrack,
  trackPitch,
} from "../../src/plugins/carnatic/analysis/pitch";

const RATE = 16000;

/** A harmonic tone (1/h amplitudes) following `hzAt(t)`, summed into `out` from `at` seconds. */
function addTone(out: Float32Array, at: number, seconds: number, hzAt: (t: number) => number, level = 0.2, harmonics = 6): void {
  let phase = 0;
  const start = Math.round(at * RATE);
  const n = Math.min(out.length - start, Math.round(seconds * RATE));
  for (let i = 0; i < n; i++) {
    phase += (2 * Math.PI * hzAt(i / RATE)) / RATE;
    let v = 0;
    for (let h = 1; h <= harmonics; h++) v += Math.sin(h * phase) / h;
    out[start + i]! += level * v;
  }
}

/** Short decaying clicks every `period` samples. */
function clickTrain(length: number, period: number): Float32Array {
  const clicks = new Float32Array(length);
  for (let at = 1600; at < length; at += period) {
    for (let i = 0; i < 80 && at + i < length; i++) clicks[at + i] = Math.sin(i * 1.3) * Math.exp(-i / 20);
  }
  return clicks;
}

/** Sa/Pa drone under a Mohanam melody S R2 G3 P D2 S+, each note 0.4 s, repeated. */
function droneAndMelody(sa: number, seconds = 6): { samples: Float32Array; notes: number[] } {
  const samples = new Float32Array(seconds * RATE);
  addTone(samples, 0, seconds, () => sa, 0.08);
  addTone(samples, 0, seconds, () => sa * 1.5, 0.05);
  const notes = [0, 2, 4, 7, 9, 12];
  notes.forEach((semi, i) => {
    for (let rep = 0; rep * 2.4 < seconds; rep++) addTone(samples, 0.1 + rep * 2.4 + i * 0.4, 0.34, () => sa * 2 ** (semi / 12), 0.3);
  });
  return { samples, notes };
}

describe("FFT and spectra", () => {
  it("agrees with a naive DFT", () => {
    const n = 64;
    const re = Float64Array.from({ length: n }, (_, i) => Math.sin(i * 0.7) + (i % 5) * 0.1);
    const im = Float64Array.from({ length: n }, (_, i) => Math.cos(i * 0.3) * 0.2);
    const [xr, xi] = [Float64Array.from(re), Float64Array.from(im)];
    fftRadix2(xr, xi);
    for (let k = 0; k < n; k++) {
      let sr = 0;
      let si = 0;
      for (let t = 0; t < n; t++) {
        const a = (-2 * Math.PI * k * t) / n;
        sr += re[t]! * Math.cos(a) - im[t]! * Math.sin(a);
        si += re[t]! * Math.sin(a) + im[t]! * Math.cos(a);
      }
      expect(xr[k]).toBeCloseTo(sr, 9);
      expect(xi[k]).toBeCloseTo(si, 9);
    }
  });

  it.each([
    [2047, 0],
    [2048, 1],
    [2815, 3],
    [2816, 4],
  ])("%s samples give %s frames", (count, frames) => {
    expect(stftMagnitudes(new Float32Array(count))).toHaveLength(frames);
  });

  it("takes each bin's quantile over the frames", () => {
    const frames = [5, 1, 4, 2, 3].map((v) => new Float32Array(1024).fill(v));
    expect(noiseFloorSpectrum(frames, 0.15)[7]).toBe(1);
    expect(noiseFloorSpectrum(frames, 0.5)[7]).toBe(3);
    expect(noiseFloorSpectrum([], 0.15)[0]).toBe(0);
    // Any column, duplicates included, gives the element a sort would put at that index.
    let state = 3;
    const next = () => ((state = (state * 1103515245 + 12345) % 2 ** 31) % 50) / 7;
    const many = Array.from({ length: 137 }, () => Float32Array.from({ length: 1024 }, next));
    for (const q of [0, 0.15, 0.5, 1]) {
      const floor = noiseFloorSpectrum(many, q);
      for (const k of [0, 1, 511, 1023]) {
        const sorted = many.map((f) => f[k]!).sort((a, b) => a - b);
        expect(floor[k]).toBe(sorted[Math.floor(q * 136)]);
      }
    }
  });

  it("puts Otsu's threshold between two clusters, and equal values at max/128", () => {
    expect(otsuThreshold([])).toBe(0);
    expect(otsuThreshold([0, 0])).toBe(0);
    expect(otsuThreshold([3, 3, 3])).toBeCloseTo(3 / 128, 12);
    // The lower cluster tops out in bin 6 of 64: the threshold is that bin's centre.
    expect(otsuThreshold([1, 1.1, 0.9, 10, 10.5, 9.5])).toBeCloseTo((6.5 / 64) * 10.5, 12);
  });
});

describe("pitch track, tonic and tempo", () => {
  const sa = salienceHz(50); // exactly on a grid bin, about 146.8 Hz
  const { samples } = droneAndMelody(sa);

  it("finds Sa's exact bin under a drone and a melody, and the melody's notes", () => {
    expect(estimateTonic(samples, RATE)).toBeCloseTo(sa, 6);
    const track = trackPitch(samples, RATE);
    expect(track.hopSec).toBe(0.016);
    const segments = segmentNotes(track.f0, track.hopSec, sa);
    const cents = segments.map((s) => Math.round(s.cent / 100));
    // Each melody note shows up as a stable segment at its own swara.
    for (const semi of [0, 2, 4, 7, 9, 12]) expect(cents).toContain(semi);
    for (const s of segments) expect(Math.abs(s.cent / 100 - Math.round(s.cent / 100))).toBeLessThan(0.3);
  });

  it("counts clicks every 0.48 s as 125 beats per minute", () => {
    expect(estimateTempo(clickTrain(10 * RATE, 0.48 * RATE), RATE)).toBe(125);
  });

  it("gives zeros for silence", () => {
    const silence = new Float32Array(3 * RATE);
    expect(trackPitch(silence, RATE).f0.every((f) => f === 0)).toBe(true);
    expect(estimateTonic(silence, RATE)).toBe(0);
    expect(estimateTempo(silence, RATE)).toBe(0);
  });

  it.each([
    ["trackPitch", 2815, 2816],
    ["estimateTonic", 3839, 3840],
    ["estimateTempo", 5887, 5888],
  ] as const)("%s needs its frames: %s samples give nothing, %s something", (which, short, enough) => {
    const run = (n: number) => {
      const x = samples.slice(0, n);
      if (which === "trackPitch") return trackPitch(x, RATE).f0.length;
      if (which === "estimateTonic") return estimateTonic(x, RATE);
      return estimateTempo(clickTrain(n, 12 * 256), RATE);
    };
    expect(run(short)).toBe(0);
    expect(run(enough)).toBeGreaterThan(0);
  });
});

describe("tonic from a track and note segments", () => {
  it("needs ten pitches and lands between half the median and the median", () => {
    const nine = Array.from({ length: 9 }, () => 220);
    expect(tonicFromPitchTrack([...nine, 0, 3000])).toBe(0);
    const ten = [...nine, 330, 0];
    const sa = tonicFromPitchTrack(ten);
    expect(sa).toBeGreaterThanOrEqual(110);
    expect(sa).toBeLessThanOrEqual(220);
  });

  const hop = 0.016;
  const steady = (n: number, hz = 220) => [0, 0, 0, 0, 0, 0, ...Array.from({ length: n }, () => hz), 0, 0, 0, 0, 0, 0];

  it("needs 5 stable frames for a segment; a voiced stretch grows by one smoothed frame at each end", () => {
    // 11 voiced frames (6-16): smoothed values in 5-17, of which 9-13 have their whole ±4 window.
    expect(segmentNotes(steady(11), hop, 220)).toEqual([{ cent: 0, start: 9, len: 5 }]);
    expect(segmentNotes(steady(10), hop, 220)).toEqual([]);
  });

  it("holds through a single missing value but splits at a glide of more than 90 cents", () => {
    const gap = steady(20);
    gap[15] = 0;
    expect(segmentNotes(gap, hop, 220)).toHaveLength(1);
    const up = [...Array.from({ length: 20 }, () => 220), ...Array.from({ length: 20 }, () => 220 * 2 ** (200 / 1200))];
    expect(segmentNotes(up, hop, 220).map((s) => Math.round(s.cent))).toEqual([0, 200]);
  });

  it("gives no segments without a usable Sa", () => {
    for (const sa of [0, -1, Number.NaN, Number.POSITIVE_INFINITY]) expect(segmentNotes(steady(30), hop, sa)).toEqual([]);
  });
});
