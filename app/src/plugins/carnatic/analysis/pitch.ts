// Melody analysis of a whole recording at 16 kHz: short-time spectra, a percentile noise floor,
// harmonic salience on a 10-cent grid, a Viterbi path through each frame's best peaks, and from
// them the pitch track, the tonic, the tempo and the stable note segments.

export const FRAME = 2048;
export const HOP = 256;
const BINS = FRAME / 2;
export const SALIENCE_BINS = 364;
const HARMONICS = 8;
const CANDIDATES = 6;
const FLOOR_Q = 0.15;


export interface PitchTrack {
  f0: number[];
  hopSec: number;
}

export interface NoteSegment {
  cent: number;
  start: number;
  len: number;
}

interface Candidate {
  bin: number;
  score: number;
}

const HANN = (() => {
  const w = new Float64Array(FRAME);
  for (let n = 0; n < FRAME; n++) w[n] = 0.5 - 0.5 * Math.cos((2 * Math.PI * n) / (FRAME - 1));
  return w;
})();

/** Grid frequency of a salience bin: 110 Hz upward in 10-cent steps. */
export const salienceHz = (bin: number) => 110 * 2 ** (bin / 120);

/** The value kept in `cache` for `key`, built on first use. */
function cachedFor<V>(cache: Map<number, V>, key: number, build: (key: number) => V): V {
  let value = cache.get(key);
  if (value === undefined) {
    value = build(key);
    cache.set(key, value);
  }
  return value;
}

// The transform's tables for one length: where each index goes in the bit-reversed order, the
// index pairs that permutation swaps, and every stage's twiddles (stage `half` at [half, 2·half)).
// The twiddles come from the same running product of the stage's rotation step that the
// butterflies would otherwise advance on the fly, so the table changes the speed and not a single
// bit of the result.
interface FftTables {
  reversed: Uint32Array;
  swaps: Uint32Array;
  twRe: Float64Array;
  twIm: Float64Array;
}
const fftTables = new Map<number, FftTables>();

const fftTablesFor = (n: number): FftTables => cachedFor(fftTables, n, buildFftTables);

function buildFftTables(n: number): FftTables {
  const reversed = new Uint32Array(n);
  const swaps: number[] = [];
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    reversed[i] = j;
    if (i < j) swaps.push(i, j);
  }
  const twRe = new Float64Array(Math.max(1, n));
  const twIm = new Float64Array(Math.max(1, n));
  for (let half = 1; half < n; half <<= 1) {
    const stepRe = Math.cos((-2 * Math.PI) / (2 * half));
    const stepIm = Math.sin((-2 * Math.PI) / (2 * half));
    let wr = 1;
    let wi = 0;
    for (let k = 0; k < half; k++) {
      twRe[half + k] = wr;
      twIm[half + k] = wi;
      const nwr = wr * stepRe - wi * stepIm;
      wi = wr * stepIm + wi * stepRe;
      wr = nwr;
    }
  }
  return { reversed, swaps: Uint32Array.from(swaps), twRe, twIm };
}

/** In-place forward FFT (unscaled) of a power-of-two length. */
export function fftRadix2(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  const tables = fftTablesFor(n);
  const { swaps, twRe, twIm } = tables;
  for (let p = 0; p < swaps.length; p += 2) {
    const i = swaps[p]!;
    const j = swaps[p + 1]!;
    const r = re[i]!;
    re[i] = re[j]!;
    re[j] = r;
    const m = im[i]!;
    im[i] = im[j]!;
    im[j] = m;
  }
  const half = pairedStages(re, im, tables, 1);
  // An odd count of stages leaves the last (whole-length) one.
  if (2 * half !== n) return;
  for (let u = 0; u < half; u++) {
    const d = u + half;
    const wr = twRe[half + u]!;
    const wi = twIm[half + u]!;
    const tr = re[d]! * wr - im[d]! * wi;
    const ti = re[d]! * wi + im[d]! * wr;
    re[d] = re[u]! - tr;
    im[d] = im[u]! - ti;
    re[u] = re[u]! + tr;
    im[u] = im[u]! + ti;
  }
}

/** The decimation-in-time stages from the one of `half` upward, two at a time while two remain;
 *  returns the half of the first stage not done. The four points a pair of stages combines are
 *  loaded once, and every butterfly is the radix-2 one unchanged (t = x[d]·w; x[d] = x[u] − t;
 *  x[u] = x[u] + t), so the result is that of one stage at a time. */
function pairedStages(re: Float64Array, im: Float64Array, { twRe, twIm }: FftTables, half: number): number {
  const n = re.length;
  for (; 4 * half <= n; half <<= 2) {
    const half2 = 2 * half;
    for (let start = 0; start < n; start += 4 * half) {
      for (let k = 0; k < half; k++) {
        const i0 = start + k;
        const i1 = i0 + half;
        const i2 = i0 + half2;
        const i3 = i2 + half;
        let r0 = re[i0]!;
        let m0 = im[i0]!;
        let r1 = re[i1]!;
        let m1 = im[i1]!;
        let r2 = re[i2]!;
        let m2 = im[i2]!;
        let r3 = re[i3]!;
        let m3 = im[i3]!;
        // The smaller stage: (0, 1) and (2, 3) with the same twiddle.
        let wr = twRe[half + k]!;
        let wi = twIm[half + k]!;
        let tr = r1 * wr - m1 * wi;
        let ti = r1 * wi + m1 * wr;
        r1 = r0 - tr;
        m1 = m0 - ti;
        r0 = r0 + tr;
        m0 = m0 + ti;
        tr = r3 * wr - m3 * wi;
        ti = r3 * wi + m3 * wr;
        r3 = r2 - tr;
        m3 = m2 - ti;
        r2 = r2 + tr;
        m2 = m2 + ti;
        // The larger stage: (0, 2) and (1, 3), twiddles k and k + half of the doubled stage.
        wr = twRe[half2 + k]!;
        wi = twIm[half2 + k]!;
        tr = r2 * wr - m2 * wi;
        ti = r2 * wi + m2 * wr;
        re[i2] = r0 - tr;
        im[i2] = m0 - ti;
        re[i0] = r0 + tr;
        im[i0] = m0 + ti;
        wr = twRe[half2 + half + k]!;
        wi = twIm[half2 + half + k]!;
        tr = r3 * wr - m3 * wi;
        ti = r3 * wi + m3 * wr;
        re[i3] = r1 - tr;
        im[i3] = m1 - ti;
        re[i1] = r1 + tr;
        im[i1] = m1 + ti;
      }
    }
  }
  return half;
}

/** The transform's last stage for bins 0-1023 only (the upper half mirrors them and is not kept),
 *  each bin's magnitude taken as it is formed. */
function lastStageMagnitudes(re: Float64Array, im: Float64Array, { twRe, twIm }: FftTables, mag: Float32Array): void {
  for (let u = 0; u < BINS; u++) {
    const d = u + BINS;
    const wr = twRe[BINS + u]!;
    const wi = twIm[BINS + u]!;
    const r = re[u]! + (re[d]! * wr - im[d]! * wi);
    const m = im[u]! + (re[d]! * wi + im[d]! * wr);
    mag[u] = Math.sqrt(r * r + m * m);
  }
}

/** Magnitudes of bins 0-1023 of every whole 2048-sample frame, 256 samples apart (views into one
 *  buffer). */
export function stftMagnitudes(samples: ArrayLike<number>): Float32Array[] {
  const count = samples.length < FRAME ? 0 : Math.floor((samples.length - FRAME) / HOP) + 1;
  const data = new Float32Array(count * BINS);
  const tables = fftTablesFor(FRAME);
  const { reversed } = tables;
  const re = new Float64Array(FRAME);
  const im = new Float64Array(FRAME);
  const frames: Float32Array[] = [];
  for (let j = 0; j < count; j++) {
    // The windowed frame goes straight to its bit-reversed places.
    const at = j * HOP;
    for (let n = 0; n < FRAME; n++) re[reversed[n]!] = samples[at + n]! * HANN[n]!;
    im.fill(0);
    pairedStages(re, im, tables, 1);
    const mag = data.subarray(j * BINS, (j + 1) * BINS);
    lastStageMagnitudes(re, im, tables, mag);
    frames.push(mag);
  }
  return frames;
}

/** The q-quantile of each bin over all frames. */
export function noiseFloorSpectrum(frames: readonly Float32Array[], q: number): Float32Array {
  const floor = new Float32Array(BINS);
  if (frames.length === 0) return floor;
  const at = Math.min(frames.length - 1, Math.max(0, Math.floor(q * (frames.length - 1))));
  // Columns are gathered 16 bins at a time, so each frame's memory is read once per block rather
  // than once per bin.
  const BLOCK = 16;
  const count = frames.length;
  const columns = new Float32Array(BLOCK * count);
  for (let k0 = 0; k0 < BINS; k0 += BLOCK) {
    for (let j = 0; j < count; j++) {
      const frame = frames[j]!;
      for (let b = 0; b < BLOCK; b++) columns[b * count + j] = frame[k0 + b]!;
    }
    for (let b = 0; b < BLOCK; b++) floor[k0 + b] = nthSmallest(columns.subarray(b * count, (b + 1) * count), at);
  }
  return floor;
}

/** The value that would stand at index `n` if `values` were sorted ascending (reorders them). */
function nthSmallest(values: Float32Array, n: number): number {
  let lo = 0;
  let hi = values.length - 1;
  while (lo < hi) {
    const pivot = values[(lo + hi) >> 1]!;
    let i = lo;
    let j = hi;
    while (i <= j) {
      while (values[i]! < pivot) i++;
      while (values[j]! > pivot) j--;
      if (i <= j) {
        const t = values[i]!;
        values[i++] = values[j]!;
        values[j--] = t;
      }
    }
    if (n <= j) hi = j;
    else if (n >= i) lo = i;
    else break;
  }
  return values[n]!;
}

// For every grid bin and harmonic: the lower spectrum bin, the interpolation weight and the
// harmonic's weight; the salience is then one pass over this table. Kept per sample rate.
interface SalienceTable {
  index: Int32Array;
  frac: Float64Array;
  weight: Float64Array;
}
const salienceTables = new Map<number, SalienceTable>();

const salienceTable = (rate: number): SalienceTable => cachedFor(salienceTables, rate, buildSalienceTable);

function buildSalienceTable(rate: number): SalienceTable {
  const size = SALIENCE_BINS * HARMONICS;
  const table = { index: new Int32Array(size), frac: new Float64Array(size), weight: new Float64Array(size) };
  for (let k = 0; k < SALIENCE_BINS; k++) {
    for (let h = 1; h <= HARMONICS; h++) {
      const at = k * HARMONICS + h - 1;
      const b = (h * salienceHz(k) * FRAME) / rate;
      const i = Math.floor(b);
      // A harmonic off the spectrum's ends weighs nothing.
      const inside = i >= 0 && i + 1 < BINS;
      table.index[at] = inside ? i : 0;
      table.frac[at] = inside ? b - i : 0;
      table.weight[at] = inside ? 0.85 ** (h - 1) : 0;
    }
  }
  return table;
}

/** Weighted sum of the first eight harmonics of every grid frequency. */
export function pitchSalience(spectrum: ArrayLike<number>, rate: number): Float64Array {
  return salienceInto(spectrum, salienceTable(rate), new Float64Array(SALIENCE_BINS));
}

function salienceInto(spectrum: ArrayLike<number>, { index, frac, weight }: SalienceTable, s: Float64Array): Float64Array {
  for (let k = 0; k < SALIENCE_BINS; k++) {
    let sum = 0;
    for (let h = 0; h < HARMONICS; h++) {
      const at = k * HARMONICS + h;
      const i = index[at]!;
      const f = frac[at]!;
      sum += weight[at]! * ((1 - f) * spectrum[i]! + f * spectrum[i + 1]!);
    }
    s[k] = sum;
  }
  return s;
}

/** The six highest salience peaks, best first. */
export function salienceCandidates(s: ArrayLike<number>): Candidate[] {
  const bins = new Int32Array(CANDIDATES);
  const scores = new Float64Array(CANDIDATES);
  const count = topPeaks(s, bins, scores, 0);
  return Array.from({ length: count }, (_, i) => ({ bin: bins[i]!, score: scores[i]! }));
}

/** Writes the six highest peaks, best first (equal scores in ascending bin order), from `at` on;
 *  returns how many there are. */
function topPeaks(s: ArrayLike<number>, bins: Int32Array, scores: Float64Array, at: number): number {
  let count = 0;
  for (let k = 1; k < SALIENCE_BINS - 1; k++) {
    const v = s[k]!;
    if (!(v > s[k - 1]! && v >= s[k + 1]!)) continue;
    // Its place: after every kept peak scoring at least as much.
    let place = count;
    while (place > 0 && scores[at + place - 1]! < v) place--;
    if (place === CANDIDATES) continue;
    for (let i = Math.min(count, CANDIDATES - 1); i > place; i--) {
      bins[at + i] = bins[at + i - 1]!;
      scores[at + i] = scores[at + i - 1]!;
    }
    bins[at + place] = k;
    scores[at + place] = v;
    if (count < CANDIDATES) count++;
  }
  return count;
}

function subtractFloor(frame: Float32Array, floor: Float32Array, out: Float64Array): number {
  let energy = 0;
  for (let k = 0; k < BINS; k++) {
    const v = frame[k]! - floor[k]!;
    out[k] = v > 0 ? v : 0;
    energy += out[k]!;
  }
  return energy;
}

/** The threshold between two classes of values (64-bin histogram, largest between-class measure). */
export function otsuThreshold(values: ArrayLike<number>): number {
  let max = 0;
  for (let i = 0; i < values.length; i++) max = Math.max(max, values[i]!);
  if (values.length === 0 || max <= 0) return 0;
  const hist = new Float64Array(64);
  for (let i = 0; i < values.length; i++) hist[Math.min(63, Math.floor((values[i]! / max) * 64))]! += 1;
  let total = 0;
  for (let b = 0; b < 64; b++) total += b * hist[b]!;
  let nLow = 0;
  let sumLow = 0;
  let best = Number.NEGATIVE_INFINITY;
  let bestBin = 0;
  for (let b = 0; b < 64; b++) {
    nLow += hist[b]!;
    sumLow += b * hist[b]!;
    if (nLow === 0) continue;
    const nHigh = values.length - nLow;
    if (nHigh === 0) break;
    const measure = nLow * nHigh * (sumLow / nLow - (total - sumLow) / nHigh) ** 2;
    if (measure > best) {
      best = measure;
      bestBin = b;
    }
  }
  return ((bestBin + 0.5) / 64) * max;
}

/** One recording's pitch track, tonic and tempo over a single set of short-time spectra: the
 *  frames and their noise floor are computed on first use and shared by the passes that follow. */
export class RecordingAnalysis {
  #frames: Float32Array[] | null = null;
  #floor: Float32Array | null | undefined;

  constructor(
    private readonly samples: ArrayLike<number>,
    private readonly rate: number,
  ) {}

  /** The magnitude frames of the recording. */
  frames(): Float32Array[] {
    return (this.#frames ??= stftMagnitudes(this.samples));
  }

  /** The frames' noise floor; none for fewer than 4 frames. */
  floor(): Float32Array | null {
    if (this.#floor === undefined) {
      const frames = this.frames();
      this.#floor = frames.length < 4 ? null : noiseFloorSpectrum(frames, FLOOR_Q);
    }
    return this.#floor;
  }

  track(): PitchTrack {
    return trackFromSpectrum(this.frames(), this.floor(), this.rate);
  }

  tonic(): number {
    if (this.frames().length < 8) return 0;
    return tonicFromSpectrum(this.frames(), this.floor()!, this.rate);
  }

  tempo(): number {
    return tempoFromFrames(this.frames(), this.rate);
  }
}

/** The fundamental-frequency track of the sung melody, one value per frame (0 = unvoiced). */
export function trackPitch(samples: ArrayLike<number>, rate: number): PitchTrack {
  return new RecordingAnalysis(samples, rate).track();
}

/** Sa from the persistent part of the spectrum (its 15th percentile), with a fifth's support,
 *  octave-checked against the dominant sung pitch; 0 when it cannot be told. */
export function estimateTonic(samples: ArrayLike<number>, rate: number): number {
  return new RecordingAnalysis(samples, rate).tonic();
}

/** The pitch track and the tonic of one recording, its spectrum computed once. */
export function pitchTrackAndTonic(samples: ArrayLike<number>, rate: number): { track: PitchTrack; tonic: number } {
  const analysis = new RecordingAnalysis(samples, rate);
  return { track: analysis.track(), tonic: analysis.tonic() };
}

function trackFromSpectrum(frames: readonly Float32Array[], floor: Float32Array | null, rate: number): PitchTrack {
  const hopSec = HOP / rate;
  if (!floor) return { f0: [], hopSec };
  const count = frames.length;
  const table = salienceTable(rate);
  const clean = new Float64Array(BINS);
  const salience = new Float64Array(SALIENCE_BINS);
  // Each frame's candidates sit at [j·6, j·6 + sizes[j]).
  const bins = new Int32Array(count * CANDIDATES);
  const scores = new Float64Array(count * CANDIDATES);
  const sizes = new Uint8Array(count);
  const best = new Float64Array(count);
  for (let j = 0; j < count; j++) {
    subtractFloor(frames[j]!, floor, clean);
    sizes[j] = topPeaks(salienceInto(clean, table, salience), bins, scores, j * CANDIDATES);
    best[j] = sizes[j]! > 0 ? scores[j * CANDIDATES]! : 0;
  }
  const sorted = Float64Array.from(best).sort();
  const p90 = sorted[Math.floor(0.9 * (count - 1))]! || 1;
  const voicing = Math.max(0.08 * p90, 0.5 * otsuThreshold(best));
  const jump = 0.03 * p90;

  // Viterbi: the best total into each candidate and the previous frame's candidate it came from.
  const totals = new Float64Array(count * CANDIDATES);
  const from = new Int32Array(count * CANDIDATES).fill(-1);
  for (let j = 0; j < count; j++) {
    const at = j * CANDIDATES;
    const prevAt = at - CANDIDATES;
    const prevSize = j > 0 ? sizes[j - 1]! : 0;
    for (let xi = 0; xi < sizes[j]!; xi++) {
      const score = scores[at + xi]!;
      if (prevSize === 0) {
        totals[at + xi] = score;
        continue;
      }
      const bin = bins[at + xi]!;
      let kept = Number.NEGATIVE_INFINITY;
      for (let pi = 0; pi < prevSize; pi++) {
        const total = totals[prevAt + pi]! + score - jump * ((Math.abs(bin - bins[prevAt + pi]!) * 10) / 100);
        if (total > kept) {
          kept = total;
          from[at + xi] = pi;
        }
      }
      totals[at + xi] = kept;
    }
  }

  const f0 = new Array<number>(count).fill(0);
  let last = count - 1;
  while (last >= 0 && sizes[last] === 0) last--;
  if (last < 0) return { f0, hopSec };
  let index = 0;
  for (let i = 1; i < sizes[last]!; i++) if (totals[last * CANDIDATES + i]! > totals[last * CANDIDATES + index]!) index = i;
  for (let j = last; j >= 0; j--) {
    if (index >= sizes[j]!) continue;
    f0[j] = best[j]! > voicing ? salienceHz(bins[j * CANDIDATES + index]!) : 0;
    const p = from[j * CANDIDATES + index]!;
    if (p >= 0) index = p;
  }
  return { f0, hopSec };
}

/** The melody's dominant pitch: the median pitch of the louder half of up to ~120 sampled frames. */
function dominantSungPitch(frames: readonly Float32Array[], floor: Float32Array, rate: number): number {
  const step = Math.max(1, Math.floor(frames.length / 120));
  const table = salienceTable(rate);
  const clean = new Float64Array(BINS);
  const s = new Float64Array(SALIENCE_BINS);
  const kept: { energy: number; hz: number }[] = [];
  for (let j = 0; j < frames.length; j += step) {
    const energy = subtractFloor(frames[j]!, floor, clean);
    if (energy === 0) continue;
    salienceInto(clean, table, s);
    let top = 0;
    for (let k = 1; k < SALIENCE_BINS; k++) if (s[k]! > s[top]!) top = k;
    kept.push({ energy, hz: salienceHz(top) });
  }
  if (kept.length < 24) return 0;
  kept.sort((a, b) => b.energy - a.energy);
  const loud = kept.slice(0, kept.length >> 1).map((f) => f.hz).sort((a, b) => a - b);
  return loud[loud.length >> 1]!;
}

function tonicFromSpectrum(frames: readonly Float32Array[], floor: Float32Array, rate: number): number {
  const s = pitchSalience(floor, rate);
  let bestBin = -1;
  let bestScore = 0;
  for (let k = 0; k < SALIENCE_BINS; k++) {
    const score = s[k]! + (k + 70 < SALIENCE_BINS ? 0.7 * s[k + 70]! : 0);
    if (score > bestScore) {
      bestScore = score;
      bestBin = k;
    }
  }
  // Nothing persists (silence, or sound that never lasts): no tonic rather than the grid's first bin.
  if (bestBin < 0) return 0;
  let sa = salienceHz(bestBin);
  while (sa > 300) sa /= 2;
  while (sa < 120) sa *= 2;
  const dominant = dominantSungPitch(frames, floor, rate);
  if (dominant <= 0) return sa;
  let chosen = sa;
  let distance = Number.POSITIVE_INFINITY;
  for (const candidate of [sa / 2, sa, 2 * sa]) {
    if (candidate < 90 || candidate > 330) continue;
    const d = Math.abs(Math.log2(dominant / candidate) - 0.55);
    if (d < distance) {
      distance = d;
      chosen = candidate;
    }
  }
  return chosen;
}

const isPitch = (f: number) => f > 50 && f < 2000;

/** Sa from a pitch track: the strongest pitch class with its fifth, an octave below the median. */
export function tonicFromPitchTrack(f0: readonly number[]): number {
  const kept = f0.filter(isPitch).sort((a, b) => a - b);
  if (kept.length < 10) return 0;
  const ref = kept[kept.length >> 1]!;
  const hist = new Float64Array(120);
  for (const f of kept) {
    const cents = (((1200 * Math.log2(f / ref)) % 1200) + 1200) % 1200;
    hist[Math.floor(cents / 10) % 120]! += 1;
  }
  let best = 0;
  let bestScore = Number.NEGATIVE_INFINITY;
  for (let b = 0; b < 120; b++) {
    const score = hist[b]! + 0.85 * hist[(b + 70) % 120]!;
    if (score > bestScore) {
      bestScore = score;
      best = b;
    }
  }
  let sa = ref * 2 ** ((best * 10) / 1200);
  while (sa > ref) sa /= 2;
  while (sa < ref / 2) sa *= 2;
  return sa;
}

/** Beats per minute from the autocorrelation of the spectral flux, folded into 50-200; 0 when none. */
export function estimateTempo(samples: ArrayLike<number>, rate: number): number {
  return new RecordingAnalysis(samples, rate).tempo();
}

function tempoFromFrames(frames: readonly Float32Array[], rate: number): number {
  if (frames.length < 16) return 0;
  // Each frame's log magnitudes are taken once and kept only until the next frame's are known.
  let previous = Float64Array.from(frames[0]!, (m) => Math.log1p(m));
  let current = new Float64Array(BINS);
  const flux = new Float64Array(frames.length);
  for (let j = 1; j < frames.length; j++) {
    const frame = frames[j]!;
    let sum = 0;
    for (let k = 0; k < BINS; k++) {
      const v = Math.log1p(frame[k]!);
      current[k] = v;
      const d = v - previous[k]!;
      if (d > 0) sum += d;
    }
    flux[j] = sum;
    [previous, current] = [current, previous];
  }
  const novelty = flux.map((v, j) => {
    const lo = Math.max(0, j - 8);
    const hi = Math.min(flux.length - 1, j + 8);
    let sum = 0;
    for (let m = lo; m <= hi; m++) sum += flux[m]!;
    return Math.max(0, v - sum / (hi - lo + 1));
  });
  const tau = HOP / rate;
  const minLag = Math.max(1, Math.round(60 / 320 / tau));
  const maxLag = Math.min(frames.length - 1, Math.round(60 / 40 / tau));
  let lag = 0;
  let bestA = 0;
  for (let l = minLag; l <= maxLag; l++) {
    let a = 0;
    for (let m = l; m < novelty.length; m++) a += novelty[m]! * novelty[m - l]!;
    if (a > bestA) {
      bestA = a;
      lag = l;
    }
  }
  if (lag === 0) return 0;
  let bpm = 60 / (lag * tau);
  while (bpm < 50) bpm *= 2;
  while (bpm > 200) bpm /= 2;
  return Math.round(bpm);
}

/** The stable stretches of the melody, as cents above Sa. */
export function segmentNotes(f0: readonly number[], hopSec: number, saHz: number): NoteSegment[] {
  if (!(Number.isFinite(saHz) && saHz > 0)) return [];
  const cents = f0.map((f) => (isPitch(f) ? 1200 * Math.log2(f / saHz) : null));
  const r = Math.max(1, Math.round(0.045 / hopSec));
  const smooth = cents.map((_, i) => {
    const near: number[] = [];
    for (let m = Math.max(0, i - r); m <= Math.min(cents.length - 1, i + r); m++) {
      const c = cents[m];
      if (c != null) near.push(c);
    }
    if (near.length < r) return null;
    return near.sort((a, b) => a - b)[near.length >> 1]!;
  });
  const w = Math.max(1, Math.round(0.06 / hopSec));
  const stable = smooth.map((_, i) => {
    let lo = Number.POSITIVE_INFINITY;
    let hi = Number.NEGATIVE_INFINITY;
    let count = 0;
    for (let m = Math.max(0, i - w); m <= Math.min(smooth.length - 1, i + w); m++) {
      const v = smooth[m];
      if (v == null) return false;
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
      count++;
    }
    return count > w && hi - lo <= 90;
  });
  const minLength = Math.max(2, Math.round(0.08 / hopSec));
  const segments: NoteSegment[] = [];
  for (let i = 0; i < stable.length; ) {
    if (!stable[i]) {
      i++;
      continue;
    }
    let end = i;
    while (end < stable.length && stable[end]) end++;
    if (end - i >= minLength) {
      const values = (smooth.slice(i, end) as number[]).sort((a, b) => a - b);
      segments.push({ cent: values[values.length >> 1]!, start: i, len: end - i });
    }
    i = end;
  }
  return segments;
}


