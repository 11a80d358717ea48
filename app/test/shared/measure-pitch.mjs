// The fundamental of a steady stretch of sound, by the cumulative-mean-normalised difference
// function over one long window (long enough to average out vibrato), refined by a parabola
// through the chosen lag and its neighbours; and how much noise rides on a steady tone. Independent
// of the page's own pitch tracker.

/** Hz of samples[from, from + span) plus a lag's worth; fmin/fmax bound the search. */
export function measurePitch(samples, rate, { from = 0, span = samples.length, fmin = 60, fmax = 2000 } = {}) {
  const minLag = Math.max(2, Math.floor(rate / fmax));
  const maxLag = Math.ceil(rate / fmin);
  const width = Math.min(span, samples.length - from - maxLag - 2);
  if (width <= 0) throw new Error("too few samples to measure");
  const d = new Float64Array(maxLag + 2);
  for (let tau = 1; tau <= maxLag + 1; tau++) {
    let sum = 0;
    for (let j = 0; j < width; j++) {
      const diff = samples[from + j] - samples[from + j + tau];
      sum += diff * diff;
    }
    d[tau] = sum;
  }
  const cmnd = new Float64Array(maxLag + 2);
  let running = 0;
  for (let tau = 1; tau <= maxLag + 1; tau++) {
    running += d[tau];
    cmnd[tau] = running > 0 ? (d[tau] * tau) / running : 1;
  }
  let best = -1;
  for (let tau = minLag; tau <= maxLag; tau++) {
    if (cmnd[tau] < 0.15) {
      while (tau + 1 <= maxLag && cmnd[tau + 1] < cmnd[tau]) tau++;
      best = tau;
      break;
    }
  }
  if (best < 0) {
    best = minLag;
    for (let tau = minLag; tau <= maxLag; tau++) if (cmnd[tau] < cmnd[best]) best = tau;
  }
  // A tone whose fundamental is weak (a plucked string started from noise) can repeat fairly well
  // at half its period: the whole period then repeats far better still. A lag that already repeats
  // almost perfectly is the period.
  for (let tau = 2 * best - 2; cmnd[best] > 0.03 && tau <= Math.min(maxLag, 2 * best + 2); tau++) {
    if (cmnd[tau] < 0.5 * cmnd[best] && cmnd[tau] <= cmnd[tau - 1] && cmnd[tau] <= cmnd[tau + 1]) {
      best = tau;
      break;
    }
  }
  const a = cmnd[best - 1];
  const b = cmnd[best];
  const c = cmnd[best + 1];
  const shift = a + c - 2 * b !== 0 ? (a - c) / (2 * (a + c - 2 * b)) : 0;
  return rate / (best + shift);
}

/** Signed distance in cents from `reference` to `hz`. */
export const centsOff = (hz, reference) => 1200 * Math.log2(hz / reference);

/**
 * How loud the part of a steady tone that does not repeat is, in dB against the part that does:
 * the periods of samples[from, from + span) are averaged into one, and what each period differs
 * from that average is the noise. The period is searched within a few cents of `hz` for the one
 * that repeats best, since a hundred periods drift apart at the least error in it.
 */
export function aperiodicLevel(samples, rate, hz, { from = 0, span = samples.length - from } = {}) {
  const points = 128;
  const at = (t) => {
    const i = Math.floor(t);
    const u = t - i;
    return samples[i] * (1 - u) + samples[i + 1] * u;
  };
  const levels = (period) => {
    const periods = Math.floor(span / period) - 1;
    const mean = new Float64Array(points);
    for (let p = 0; p < periods; p++) for (let k = 0; k < points; k++) mean[k] += at(from + (p + k / points) * period) / periods;
    let tone = 0;
    let noise = 0;
    for (let p = 0; p < periods; p++) {
      for (let k = 0; k < points; k++) {
        tone += mean[k] ** 2;
        noise += (at(from + (p + k / points) * period) - mean[k]) ** 2;
      }
    }
    return noise / tone;
  };
  let lo = (rate / hz) * 2 ** (-5 / 1200);
  let hi = (rate / hz) * 2 ** (5 / 1200);
  for (let step = 0; step < 40; step++) {
    const a = lo + (hi - lo) / 3;
    const b = hi - (hi - lo) / 3;
    if (levels(a) < levels(b)) hi = b;
    else lo = a;
  }
  return 10 * Math.log10(levels((lo + hi) / 2));
}
