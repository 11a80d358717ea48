import { describe, expect, it } from "vitest";
import {
  estimateTempo,
  estimateTonic,
  fftRadix2,
  noiseFloorSpectrum,
  otsuThreshold,
  RecordingAnalysis,
  salienceCandidates,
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

  // The transform as first written: twiddles advanced by multiplying with each stage's step. The
  // table-driven one, and the frames built on it, must give exactly its bits.
  function textbookFft(re: Float64Array, im: Float64Array): void {
    const n = re.length;
    for (let i = 1, j = 0; i < n; i++) {
      let bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        [re[i], re[j]] = [re[j]!, re[i]!];
        [im[i], im[j]] = [im[j]!, im[i]!];
      }
    }
    for (let size = 2; size <= n; size <<= 1) {
      const [stepRe, stepIm] = [Math.cos((-2 * Math.PI) / size), Math.sin((-2 * Math.PI) / size)];
      for (let start = 0; start < n; start += size) {
        let [wr, wi] = [1, 0];
        for (let u = start; u < start + size / 2; u++) {
          const d = u + size / 2;
          const tr = re[d]! * wr - im[d]! * wi;
          const ti = re[d]! * wi + im[d]! * wr;
          [re[d], im[d], re[u], im[u]] = [re[u]! - tr, im[u]! - ti, re[u]! + tr, im[u]! + ti];
          [wr, wi] = [wr * stepRe - wi * stepIm, wr * stepIm + wi * stepRe];
        }
      }
    }
  }

  it.each([1, 2, 4, 8, 32, 64, 1024, 2048])("gives the textbook transform's exact bits at length %s", (n) => {
    const re = Float64Array.from({ length: n }, (_, i) => Math.sin(i * 0.37) + ((i * 7919) % 13) / 13);
    const im = Float64Array.from({ length: n }, (_, i) => Math.cos(i * 0.11) * 0.3);
    const [xr, xi, yr, yi] = [re.slice(), im.slice(), re.slice(), im.slice()];
    fftRadix2(xr, xi);
    textbookFft(yr, yi);
    expect(Array.from(xr)).toEqual(Array.from(yr));
    expect(Array.from(xi)).toEqual(Array.from(yi));
  });

  it("builds every frame from the windowed textbook transform, bit for bit", () => {
    const { samples } = droneAndMelody(196, 1);
    const frames = stftMagnitudes(samples);
    for (const j of [0, 1, 17, frames.length - 1]) {
      const re = Float64Array.from({ length: 2048 }, (_, n) => samples[j * 256 + n]! * (0.5 - 0.5 * Math.cos((2 * Math.PI * n) / 2047)));
      const im = new Float64Array(2048);
      textbookFft(re, im);
      const expected = Float32Array.from({ length: 1024 }, (_, k) => Math.sqrt(re[k]! * re[k]! + im[k]! * im[k]!));
      expect(frames[j]).toEqual(expected);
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

  it("keeps the six best peaks, equal scores in ascending bin order", () => {
    const curve = new Float64Array(364);
    const peaks: [number, number][] = [[10, 2], [20, 5], [30, 2], [40, 7], [50, 2], [60, 5], [70, 1], [80, 2], [363, 9]];
    for (const [bin, score] of peaks) curve[bin] = score;
    // A plateau's first bin is its peak; the grid's last bin never is.
    curve[91] = curve[90] = 3;
    expect(salienceCandidates(curve).map((c) => [c.bin, c.score])).toEqual([[40, 7], [20, 5], [60, 5], [90, 3], [10, 2], [30, 2]]);
    expect(salienceCandidates(new Float64Array(364))).toEqual([]);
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

  it("gives from one shared analysis, in any order of the passes, what separate analyses give", () => {
    const beat = clickTrain(samples.length, 0.48 * RATE);
    const mixed = samples.map((v, i) => v + 0.5 * beat[i]!);
    const separate = {
      track: new RecordingAnalysis(mixed, RATE).track(),
      tonic: new RecordingAnalysis(mixed, RATE).tonic(),
      tempo: new RecordingAnalysis(mixed, RATE).tempo(),
    };
    expect(separate.tempo).toBe(125);
    const tempoFirst = new RecordingAnalysis(mixed, RATE);
    expect([tempoFirst.tempo(), tempoFirst.tonic(), tempoFirst.track(), tempoFirst.tempo()]).toEqual([separate.tempo, separate.tonic, separate.track, separate.tempo]);
    const trackFirst = new RecordingAnalysis(mixed, RATE);
    expect([trackFirst.track(), trackFirst.tempo(), trackFirst.tonic(), trackFirst.track()]).toEqual([separate.track, separate.tempo, separate.tonic, separate.track]);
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
