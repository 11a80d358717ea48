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

/** In-place forward FFT (unscaled) of a power-of-two length. */
export function fftRadix2(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      const r = re[i]!;
      re[i] = re[j]!;
      re[j] = r;
      const m = im[i]!;
      im[i] = im[j]!;
      im[j] = m;
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const half = size >> 1;
    const stepRe = Math.cos((-2 * Math.PI) / size);
    const stepIm = Math.sin((-2 * Math.PI) / size);
    for (let start = 0; start < n; start += size) {
      let wr = 1;
      let wi = 0;
      for (let k = 0; k < half; k++) {
        const u = start + k;
        const d = u + half;
        const tr = re[d]! * wr - im[d]! * wi;
        const ti = re[d]! * wi + im[d]! * wr;
        re[d] = re[u]! - tr;
        im[d] = im[u]! - ti;
        re[u] = re[u]! + tr;
        im[u] = im[u]! + ti;
        const nwr = wr * stepRe - wi * stepIm;
        wi = wr * stepIm + wi * stepRe;
        wr = nwr;
      }
    }
  }
}

/** Magnitudes of bins 0-1023 of every whole 2048-sample frame, 256 samples apart. */
export function stftMagnitudes(samples: ArrayLike<number>): Float32Array[] {
  const frames: Float32Array[] = [];
  const re = new Float64Array(FRAME);
  const im = new Float64Array(FRAME);
  for (let a = 0; a + FRAME <= samples.length; a += HOP) {
    for (let n = 0; n < FRAME; n++) re[n] = samples[a + n]! * HANN[n]!;
    im.fill(0);
    fftRadix2(re, im);
    const mag = new Float32Array(BINS);
    for (let k = 0; k < BINS; k++) mag[k] = Math.sqrt(re[k]! * re[k]! + im[k]! * im[k]!);
    frames.push(mag);
  }
  return frames;
}

/** The q-quantile of each bin over all frames. */
export function noiseFloorSpectrum(frames: readonly Float32Array[], q: number): Float32Array {
  const floor = new Float32Array(BINS);
  if (frames.length === 0) return floor;
  const at = Math.min(frames.length - 1, Math.max(0, Math.floor(q * (frames.length - 1))));
  const column = new Float32Array(frames.length);
  for (let k = 0; k < BINS; k++) {
    for (let j = 0; j < frames.length; j++) column[j] = frames[j]![k]!;
    floor[k] = nthSmallest(column, at);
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

function salienceTable(rate: number): SalienceTable {
  let table = salienceTables.get(rate);
  if (table) return table;
  const size = SALIENCE_BINS * HARMONICS;
  table = { index: new Int32Array(size), frac: new Float64Array(size), weight: new Float64Array(size) };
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
  salienceTables.set(rate, table);
  return table;
}

/** Weighted sum of the first eight harmonics of every grid frequency. */
export function pitchSalience(spectrum: ArrayLike<number>, rate: number): Float64Array {
  const { index, frac, weight } = salienceTable(rate);
  const s = new Float64Array(SALIENCE_BINS);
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
  const peaks: Candidate[] = [];
  for (let k = 1; k < SALIENCE_BINS - 1; k++) {
    if (s[k]! > s[k - 1]! && s[k]! >= s[k + 1]!) peaks.push({ bin: k, score: s[k]! });
  }
  peaks.sort((a, b) => b.score - a.score);
  return peaks.slice(0, CANDIDATES);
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

/** A recording's magnitude frames and their noise floor (none for fewer than 4 frames): the costly
 *  part that the pitch track and the tonic share. */
interface Spectrum {
  frames: Float32Array[];
  floor: Float32Array | null;
}

function spectrumOf(samples: ArrayLike<number>): Spectrum {
  const frames = stftMagnitudes(samples);
  return { frames, floor: frames.length < 4 ? null : noiseFloorSpectrum(frames, FLOOR_Q) };
}

/** The fundamental-frequency track of the sung melody, one value per frame (0 = unvoiced). */
export function trackPitch(samples: ArrayLike<number>, rate: number): PitchTrack {
  return trackFromSpectrum(spectrumOf(samples), rate);
}

/** Sa from the persistent part of the spectrum (its 15th percentile), with a fifth's support,
 *  octave-checked against the dominant sung pitch; 0 when it cannot be told. */
export function estimateTonic(samples: ArrayLike<number>, rate: number): number {
  return tonicFromSpectrum(spectrumOf(samples), rate);
}

/** The pitch track and the tonic of one recording, its spectrum computed once. */
export function pitchTrackAndTonic(samples: ArrayLike<number>, rate: number): { track: PitchTrack; tonic: number } {
  const spectrum = spectrumOf(samples);
  return { track: trackFromSpectrum(spectrum, rate), tonic: tonicFromSpectrum(spectrum, rate) };
}

function trackFromSpectrum({ frames, floor }: Spectrum, rate: number): PitchTrack {
  const hopSec = HOP / rate;
  if (!floor) return { f0: [], hopSec };
  const clean = new Float64Array(BINS);
  const cands: Candidate[][] = frames.map((frame) => {
    subtractFloor(frame, floor, clean);
    return salienceCandidates(pitchSalience(clean, rate));
  });
  const best = cands.map((c) => c[0]?.score ?? 0);
  const sorted = Float64Array.from(best).sort();
  const p90 = sorted[Math.floor(0.9 * (frames.length - 1))]! || 1;
  const voicing = Math.max(0.08 * p90, 0.5 * otsuThreshold(best));
  const jump = 0.03 * p90;

  // Viterbi: the best total into each candidate and the previous frame's candidate it came from.
  const totals: Float64Array[] = [];
  const from: Int32Array[] = [];
  cands.forEach((frame, j) => {
    const prev = j > 0 ? cands[j - 1]! : [];
    const t = new Float64Array(frame.length);
    const p = new Int32Array(frame.length).fill(-1);
    frame.forEach((x, xi) => {
      if (prev.length === 0) {
        t[xi] = x.score;
        return;
      }
      let kept = Number.NEGATIVE_INFINITY;
      prev.forEach((q, pi) => {
        const total = totals[j - 1]![pi]! + x.score - jump * ((Math.abs(x.bin - q.bin) * 10) / 100);
        if (total > kept) {
          kept = total;
          p[xi] = pi;
        }
      });
      t[xi] = kept;
    });
    totals.push(t);
    from.push(p);
  });

  const f0 = new Array<number>(frames.length).fill(0);
  let last = frames.length - 1;
  while (last >= 0 && cands[last]!.length === 0) last--;
  if (last < 0) return { f0, hopSec };
  let index = 0;
  totals[last]!.forEach((v, i) => {
    if (v > totals[last]![index]!) index = i;
  });
  for (let j = last; j >= 0; j--) {
    const c = cands[j]![index];
    if (!c) continue;
    f0[j] = best[j]! > voicing ? salienceHz(c.bin) : 0;
    const p = from[j]![index]!;
    if (p >= 0) index = p;
  }
  return { f0, hopSec };
}

/** The melody's dominant pitch: the median pitch of the louder half of up to ~120 sampled frames. */
function dominantSungPitch(frames: readonly Float32Array[], floor: Float32Array, rate: number): number {
  const step = Math.max(1, Math.floor(frames.length / 120));
  const clean = new Float64Array(BINS);
  const kept: { energy: number; hz: number }[] = [];
  for (let j = 0; j < frames.length; j += step) {
    const energy = subtractFloor(frames[j]!, floor, clean);
    if (energy === 0) continue;
    const s = pitchSalience(clean, rate);
    let top = 0;
    for (let k = 1; k < SALIENCE_BINS; k++) if (s[k]! > s[top]!) top = k;
    kept.push({ energy, hz: salienceHz(top) });
  }
  if (kept.length < 24) return 0;
  kept.sort((a, b) => b.energy - a.energy);
  const loud = kept.slice(0, kept.length >> 1).map((f) => f.hz).sort((a, b) => a - b);
  return loud[loud.length >> 1]!;
}

function tonicFromSpectrum({ frames, floor }: Spectrum, rate: number): number {
  if (frames.length < 8 || !floor) return 0;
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
  const frames = stftMagnitudes(samples);
  if (frames.length < 16) return 0;
  const logMag = frames.map((f) => Float64Array.from(f, (m) => Math.log1p(m)));
  const flux = new Float64Array(frames.length);
  for (let j = 1; j < frames.length; j++) {
    let sum = 0;
    for (let k = 0; k < BINS; k++) {
      const d = logMag[j]![k]! - logMag[j - 1]![k]!;
      if (d > 0) sum += d;
    }
    flux[j] = sum;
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


