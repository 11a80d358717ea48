// The instrument voices: how one note of each instrument is scheduled on a Web Audio graph. The
// plucked and bowed strings and the flute are small physical models computed here, sample by
// sample, into a buffer that a buffer source plays; the other instruments are oscillators. Gamakas
// are pitch curves on the source's rate or frequency.
import { soundSettings } from "./host";

export type InstrumentModel = "ks" | "bowed" | "flute";

export interface InstrumentSpec {
  type: OscillatorType;
  cutoff: number;
  q: number;
  attack: number;
  release: number;
  pluck: boolean;
  peak: number;
  model?: InstrumentModel;
  ksDecay?: number;
  ksBright?: number;
  vibRate?: number;
  vibCents?: number;
  bowVel?: number;
  bowSlope?: number;
  bowLoop?: number;
  fBreath?: number;
  fJet?: number;
  fPole?: number;
}

export const instrumentTable = {
  veena: { type: "sawtooth", cutoff: 3200, q: 1, attack: 0.004, release: 0.09, pluck: true, peak: 0.62, model: "ks", ksDecay: 0.996, ksBright: 0.5 },
  violin: {
    type: "sawtooth", cutoff: 3200, q: 0.7, attack: 0.06, release: 0.1, pluck: false, peak: 0.42,
    model: "bowed", bowVel: 0.5, bowSlope: 3, bowLoop: 0.99, vibRate: 5.5, vibCents: 12,
  },
  // The breath sits in the middle of the jet's speaking range: much below 1 the bore falls silent,
  // towards 1.5 the jet saturates.
  flute: {
    type: "triangle", cutoff: 3600, q: 0.5, attack: 0.05, release: 0.08, pluck: false, peak: 0.6,
    model: "flute", fBreath: 1, fJet: 0.32, fPole: 0.6, vibRate: 5, vibCents: 7,
  },
  harmonium: { type: "sawtooth", cutoff: 2400, q: 0.8, attack: 0.012, release: 0.06, pluck: false, peak: 0.42 },
  sine: { type: "sine", cutoff: 8000, q: 0.5, attack: 0.015, release: 0.06, pluck: false, peak: 0.55 },
} as const satisfies Record<string, InstrumentSpec>;

export type InstrumentName = keyof typeof instrumentTable;

const MODEL_DEFAULTS = { ksDecay: 0.996, ksBright: 0.5, bowVel: 0.5, bowSlope: 3, bowLoop: 0.99, fBreath: 1, fJet: 0.32, fPole: 0.6 };

/** The row of that name; veena for a name the table does not hold. */
export function instrumentByName(name: unknown): InstrumentSpec {
  return Object.hasOwn(instrumentTable, String(name)) ? instrumentTable[name as InstrumentName] : instrumentTable.veena;
}

/** The instrument the settings name. */
export function currentInstrument(): InstrumentSpec {
  return instrumentByName(soundSettings().instrument);
}

/** Uniform random numbers in [0, 1); the voices take one so that tests can seed the noise. */
export type RandomSource = () => number;

export interface NoteOptions {
  /** Whether gamaka symbols become pitch curves. */
  gamakaPlayback: boolean;
  /** Source of the pluck and breath noise. */
  random?: RandomSource;
}

/** Offset in cents of a gamaka's pitch curve at t (0 to 1 across the note). */
export function gamakaCents(symbol: string | null | undefined, t: number): number {
  switch (symbol) {
    case "~":
      return 55 * Math.sin(3 * Math.PI * t);
    case "w":
      return 70 * Math.sin(2 * Math.PI * t);
    case "^":
      if (t <= 0.18) return (200 * t) / 0.18;
      if (t <= 0.34) return (200 * (0.34 - t)) / 0.16;
      return 0;
    case "/":
      return -300 * (1 - Math.min(1, t / 0.4));
    case "\\":
      return 300 * (1 - Math.min(1, t / 0.4));
    default:
      return 0;
  }
}

const CURVE_POINTS = 29;

/** The 29-point curve of base × the gamaka's offsets, or null when the note plays at a fixed pitch. */
export function gamakaCurve(symbol: string | null | undefined, base: number, duration: number, enabled: boolean): Float32Array | null {
  if (!symbol || !enabled || !(duration > 0.05)) return null;
  const curve = new Float32Array(CURVE_POINTS);
  for (let k = 0; k < CURVE_POINTS; k++) curve[k] = base * 2 ** (gamakaCents(symbol, k / (CURVE_POINTS - 1)) / 1200);
  return curve;
}

/** x rounded to the nearest integer, halves upward. */
const nearest = (x: number) => Math.floor(x + 0.5);

/** Karplus-Strong string: a loop of P noise values averaged pairwise and damped on every pass. */
export function pluckedStringSamples(loop: number, length: number, decay: number, bright: number, random: RandomSource = Math.random): Float32Array<ArrayBuffer> {
  const line = new Float32Array(loop);
  for (let i = 0; i < loop; i++) line[i] = random() * 2 - 1;
  const out = new Float32Array(length);
  let k = 0;
  for (let i = 0; i < length; i++) {
    const h = line[k]!;
    const next = k + 1 === loop ? 0 : k + 1;
    out[i] = h;
    line[k] = decay * (bright * h + (1 - bright) * line[next]!);
    k = next;
  }
  return out;
}

/** Line lengths of the bowed string at a frequency: bridge side A, nut side B. */
export function bowedLines(frequency: number, rate: number): { a: number; b: number } {
  const l = Math.max(4, rate / frequency - 4);
  return { a: Math.max(1, nearest(0.7 * l)), b: Math.max(1, nearest(0.3 * l)) };
}

/** Bowed string: two delay lines meeting at the bow, a friction curve, a damped bridge. */
export function bowedStringSamples(frequency: number, rate: number, length: number, bowVel: number, bowSlope: number, bowLoop: number): Float32Array<ArrayBuffer> {
  const { a, b } = bowedLines(frequency, rate);
  const bridgeLine = new Float32Array(a);
  const nutLine = new Float32Array(b);
  let pa = 0;
  let pb = 0;
  let s = 0;
  const rise = nearest(0.03 * rate);
  const fall = nearest(0.04 * rate);
  const out = new Float32Array(length);
  for (let i = 0; i < length; i++) {
    const env = Math.max(0, Math.min(1, rise > 0 ? i / rise : 1, fall > 0 ? (length - i) / fall : 1));
    const v = bowVel * env;
    const o = bridgeLine[pa]!;
    s = 0.5 * o + 0.5 * s;
    // Both ends invert the wave; with one inversion the loop would sound an octave low.
    const r = -bowLoop * s;
    const n = -nutLine[pb]!;
    const d = v - (r + n);
    const f = d * Math.min(1, (Math.abs((d + 0.001) * bowSlope) + 0.75) ** -4);
    nutLine[pb] = r + f;
    bridgeLine[pa] = n + f;
    pa = pa + 1 === a ? 0 : pa + 1;
    pb = pb + 1 === b ? 0 : pb + 1;
    out[i] = o;
  }
  normalisePeak(out, 0.9);
  return out;
}

/** Phase lag at ω (radians per sample) of the one-pole lowpass (1 − p) / (1 − p z⁻¹). */
const lowpassLag = (w: number, pole: number) => Math.atan2(pole * Math.sin(w), 1 - pole * Math.cos(w));

/** Phase lead at ω of the DC blocker (1 − z⁻¹) / (1 − r z⁻¹). */
const blockerLead = (w: number, r: number) => Math.atan2(Math.sin(w), 1 - Math.cos(w)) - Math.atan2(r * Math.sin(w), 1 - r * Math.cos(w));

/** The all-pass (a + z⁻¹) / (1 + a z⁻¹) that delays ω by `delay` samples (0.5 to 1.5). */
const allpassFor = (w: number, delay: number) => {
  const half = (w * (1 - delay)) / 2;
  return Math.sin(half) / Math.sin(w - half);
};

/** Cents by which the jet pulls the bore's note sharp, measured on the model across its range: a
 *  steady 7.6 where the bore is long, about 8 more where the lowpass shortens the bore's upper
 *  resonances. The bore is cut that much flat so that the note sounds true. */
const jetPullCents = (w: number) => 7.58 + (8.2 * w * w) / (w * w + 0.0049);

/** Breath noise as a share of the pressure: some 35 dB under the tone, where it is heard. */
const BREATH_NOISE = 0.06;

/** The flute's loop for a note: the bore's whole samples and the all-pass that makes up its
 *  fraction, the jet's delay, and the in-loop blocker. */
function fluteLoop(frequency: number, rate: number, jetRatio: number, pole: number) {
  const note = (2 * Math.PI * frequency) / rate;
  const w = note * 2 ** (-jetPullCents(note) / 1200);
  // The blocker's corner follows the note, so low and high notes settle alike.
  const blocker = 1 - note / 30;
  const boreDelay = (3 * Math.PI - lowpassLag(w, pole) + blockerLead(w, blocker)) / w;
  const boreLength = Math.max(1, Math.floor(boreDelay - 0.5));
  const jetDelay = (jetRatio * 3 * Math.PI) / w;
  return { w, blocker, boreLength, allpass: allpassFor(w, boreDelay - boreLength), jetWhole: Math.floor(jetDelay), jetFraction: jetDelay % 1 };
}

/** Flute: a jet of breath across a bore that the open end reflects inverted. The bore is cut for
 *  the overblown register, a wavelength and a half of the note, so the note is the loop's third
 *  mode, which the jet, 0.32 of that length, drives; the blocker in the loop keeps the breath's
 *  steady pressure out of the reflected wave. The loop is tuned like the tanpura's strings: the
 *  lowpass's lag and the blocker's lead at the note are taken from the bore, an all-pass makes up
 *  the fraction of a sample, and the jet's pull is allowed for, so the buffer plays at rate 1. The
 *  bore starts ringing in its note, as after the tongue's release, so that short notes speak at
 *  once; the breath falls away over the last 0.06 s. */
export function fluteSamples(
  frequency: number, rate: number, length: number, breath: number, jetRatio: number, pole: number, random: RandomSource = Math.random,
): Float32Array<ArrayBuffer> {
  const { w, blocker, boreLength, allpass: a, jetWhole, jetFraction } = fluteLoop(frequency, rate, jetRatio, pole);
  const bore = new Float64Array(boreLength);
  for (let k = 0; k < boreLength; k++) bore[k] = 1.5 * breath * Math.sin(w * (k - boreLength));
  const jet = new Float64Array(jetWhole + 2);
  const n = jet.length;
  const outBlocker = 1 - (2 * Math.PI * 20) / rate;
  const fall = nearest(0.06 * rate);
  const out = new Float32Array(length);
  let [kb, kj, low, reflected1, blocked1, allpassIn1, allpassOut1, sound1, out1] = [0, 0, 0, 0, 0, 0, 0, 0, 0];
  for (let i = 0; i < length; i++) {
    const clean = breath * Math.max(0, Math.min(1, fall > 0 ? (length - i) / fall : 1));
    const pressure = clean + clean * BREATH_NOISE * (random() * 2 - 1);
    const b = bore[kb]!;
    low = (1 - pole) * b + pole * low;
    const reflected = -low;
    const blocked = reflected - reflected1 + blocker * blocked1;
    [reflected1, blocked1] = [reflected, blocked];
    jet[kj] = pressure - 0.5 * blocked;
    const j = (1 - jetFraction) * jet[(kj - jetWhole + n) % n]! + jetFraction * jet[(kj - jetWhole - 1 + 2 * n) % n]!;
    kj = kj + 1 === n ? 0 : kj + 1;
    const drive = Math.max(-1, Math.min(1, j * (j * j - 1))) + 0.5 * blocked;
    const delayed = a * drive + allpassIn1 - a * allpassOut1;
    [allpassIn1, allpassOut1] = [drive, delayed];
    bore[kb] = delayed;
    kb = kb + 1 === boreLength ? 0 : kb + 1;
    // The sound leaves without the breath's steady pressure.
    const sound = 0.3 * b;
    out1 = sound - sound1 + outBlocker * out1;
    sound1 = sound;
    out[i] = out1;
  }
  normalisePeak(out, 0.9);
  return out;
}

function normalisePeak(samples: Float32Array, target: number): void {
  let peak = 0;
  for (const x of samples) peak = Math.max(peak, Math.abs(x));
  if (peak <= 0.0001) return;
  const k = target / peak;
  for (let i = 0; i < samples.length; i++) samples[i]! *= k;
}

/** The lowpass (and, for the bowed string, body resonances) that every note of a render goes through. */
export function voiceOutputChain(ctx: BaseAudioContext, instrument: InstrumentSpec): AudioNode {
  const lowpass = new BiquadFilterNode(ctx, { type: "lowpass", frequency: instrument.cutoff, Q: instrument.q });
  let last: AudioNode = lowpass;
  if (instrument.model === "bowed") {
    for (const [frequency, Q, gain] of [[275, 5, 6], [550, 6, 4.5], [2400, 2.5, 3]] as const) {
      const body = new BiquadFilterNode(ctx, { type: "peaking", frequency, Q, gain });
      last.connect(body);
      last = body;
    }
  }
  const out = new GainNode(ctx, { gain: 0.85 });
  last.connect(out);
  out.connect(ctx.destination);
  return lowpass;
}

/** One note being scheduled. */
interface Note {
  ctx: BaseAudioContext;
  destination: AudioNode;
  instrument: InstrumentSpec;
  frequency: number;
  start: number;
  duration: number;
  gamaka: string | null | undefined;
  options: NoteOptions;
}

/** Schedules one note of the instrument into `destination`. */
export function scheduleNote(
  ctx: BaseAudioContext,
  destination: AudioNode,
  instrument: InstrumentSpec,
  frequency: number,
  start: number,
  duration: number,
  gamaka: string | null | undefined,
  options: NoteOptions = { gamakaPlayback: soundSettings().gamakaPlayback !== false },
): void {
  const note: Note = { ctx, destination, instrument, frequency, start, duration, gamaka, options };
  if (instrument.model === "ks") schedulePlucked(note);
  else if (instrument.model === "bowed") scheduleBowed(note);
  else if (instrument.model === "flute") scheduleFlute(note);
  else scheduleOscillator(note);
}

/** Sets the pitch parameter: the gamaka's curve over the note, else the fixed value; vibrato when
 *  the instrument has it and the note has no curve. */
function applyPitch(note: Note, param: AudioParam, detune: AudioParam, base: number): void {
  const { ctx, instrument, start, duration } = note;
  const curve = gamakaCurve(note.gamaka, base, duration, note.options.gamakaPlayback);
  if (curve) {
    param.setValueCurveAtTime(curve, start, duration);
    return;
  }
  param.setValueAtTime(base, start);
  if (!instrument.vibCents) return;
  const lfo = new OscillatorNode(ctx, { type: "sine", frequency: instrument.vibRate ?? 5 });
  const depth = new GainNode(ctx, { gain: instrument.vibCents });
  lfo.connect(depth).connect(detune);
  lfo.start(start);
  lfo.stop(start + duration + 0.05);
}

/** Plays a model's samples at the rate that puts its loop on the note, through an envelope. */
function playSamples(note: Note, samples: Float32Array<ArrayBuffer>, playbackRate: number, env: GainNode, tail: number): void {
  const buffer = note.ctx.createBuffer(1, samples.length, note.ctx.sampleRate);
  buffer.copyToChannel(samples, 0);
  const source = new AudioBufferSourceNode(note.ctx, { buffer });
  applyPitch(note, source.playbackRate, source.detune, playbackRate);
  source.connect(env).connect(note.destination);
  source.start(note.start);
  source.stop(note.start + note.duration + tail);
}

function schedulePlucked(note: Note): void {
  const { ctx, instrument, frequency, duration } = note;
  const rate = ctx.sampleRate;
  const bright = instrument.ksBright ?? MODEL_DEFAULTS.ksBright;
  const loop = Math.max(2, nearest(rate / frequency));
  // The loop's two-point average delays the wave by 1 − bright of a sample: the loop sounds at
  // rate / (loop − 1 + bright).
  const playbackRate = (frequency * (loop - 1 + bright)) / rate;
  const length = Math.max(1, Math.ceil((duration + 0.4) * rate * 1.35));
  const samples = pluckedStringSamples(loop, length, instrument.ksDecay ?? MODEL_DEFAULTS.ksDecay, bright, note.options.random);
  const attack = Math.max(0.002, Math.min(instrument.attack, 0.3 * duration));
  playSamples(note, samples, playbackRate, pluckEnvelope(note, attack, 0.03, 0.14), 0.16);
}

function scheduleBowed(note: Note): void {
  const { ctx, instrument, frequency, duration } = note;
  const rate = ctx.sampleRate;
  const { a, b } = bowedLines(frequency, rate);
  // The loop runs through both lines and the bridge's one-pole lowpass, one sample more.
  const playbackRate = (frequency * (a + b + 1)) / rate;
  const length = Math.max(1, Math.ceil((duration + 0.12) * rate * 1.35));
  const samples = bowedStringSamples(
    frequency, rate, length,
    instrument.bowVel ?? MODEL_DEFAULTS.bowVel, instrument.bowSlope ?? MODEL_DEFAULTS.bowSlope, instrument.bowLoop ?? MODEL_DEFAULTS.bowLoop,
  );
  const attack = Math.max(0.01, Math.min(instrument.attack, 0.4 * duration));
  playSamples(note, samples, playbackRate, sustainedEnvelope(note, attack), 0.05);
}

/** Above this share of the rate (about 2.5 kHz at 22.05 kHz) the bore is too short to speak. */
const FLUTE_HIGHEST = 0.1;

function scheduleFlute(note: Note): void {
  const { ctx, instrument, frequency, duration } = note;
  const rate = ctx.sampleRate;
  if (frequency > FLUTE_HIGHEST * rate) {
    scheduleOscillator(note);
    return;
  }
  const length = Math.max(1, Math.ceil((duration + 0.12) * rate * 1.35));
  const samples = fluteSamples(
    frequency, rate, length,
    instrument.fBreath ?? MODEL_DEFAULTS.fBreath, instrument.fJet ?? MODEL_DEFAULTS.fJet, instrument.fPole ?? MODEL_DEFAULTS.fPole, note.options.random,
  );
  const attack = Math.max(0.01, Math.min(instrument.attack, 0.4 * duration));
  playSamples(note, samples, 1, sustainedEnvelope(note, attack), 0.05);
}

function scheduleOscillator(note: Note): void {
  const { ctx, instrument, start, duration } = note;
  const osc = new OscillatorNode(ctx, { type: instrument.type });
  applyPitch(note, osc.frequency, osc.detune, note.frequency);
  const attack = Math.max(0.003, Math.min(instrument.attack, 0.4 * duration));
  const env = instrument.pluck ? pluckEnvelope(note, attack, 0.04, 0.12) : sustainedEnvelope(note, attack);
  osc.connect(env).connect(note.destination);
  osc.start(start);
  osc.stop(start + duration + (instrument.pluck ? 0.14 : 0.03));
}

/** Rise to the peak over `attack`, then a decay to `floor` × peak at `tail` after the note's end. */
function pluckEnvelope(note: Note, attack: number, floor: number, tail: number): GainNode {
  const { peak } = note.instrument;
  const env = new GainNode(note.ctx, { gain: 0 });
  env.gain.setValueAtTime(0.0001, note.start);
  env.gain.exponentialRampToValueAtTime(peak, note.start + attack);
  env.gain.exponentialRampToValueAtTime(Math.max(0.0001, floor * peak), note.start + note.duration + tail);
  return env;
}

/** Rise to the peak over `attack`, hold, then fall over the release (at most 0.4 of the note). */
function sustainedEnvelope(note: Note, attack: number): GainNode {
  const { instrument, start, duration } = note;
  const env = new GainNode(note.ctx, { gain: 0 });
  const r = Math.min(instrument.release, 0.4 * duration);
  const hold = Math.max(start + attack, start + duration - r);
  env.gain.setValueAtTime(0.0001, start);
  env.gain.exponentialRampToValueAtTime(instrument.peak, start + attack);
  env.gain.setValueAtTime(instrument.peak, hold);
  env.gain.exponentialRampToValueAtTime(0.0001, Math.max(hold + 0.005, start + duration));
  return env;
}
