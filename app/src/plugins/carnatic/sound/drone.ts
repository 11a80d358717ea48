// The tanpura drone on the page's audio engine: the live drone of the practice room on a real-time
// context, and the long loops the shruti box hands to the native audio thread — the string model,
// the built-in recording or the user's own, pitch-shifted to Sa. Every renderer and loader answers
// null on failure (the own recording's loader, why) and never throws; the caller picks the fallback.
import { hostApi } from "./host";
import { scheduleAhead } from "./look-ahead";
import { offlineAudioContextClass, renderScheduled, type RenderJob } from "./offline";
import {
  BUILT_IN_DRONE_PATH,
  builtInDroneRootHz,
  dronePreset,
  droneNotes,
  foldPlaybackRate,
  pluckSet,
  PLUCK_SPACING,
} from "./tanpura";
import { encodeWav } from "./wav";

const SYNTH_RATE = 44100;
const SAMPLE_RATE = 22050;
const FADE_SECONDS = 2.5;

const clamp01 = (x: number) => (Number.isFinite(x) ? Math.min(1, Math.max(0, x)) : 0);
const tuned = (sa: number, cents: number) => sa * 2 ** ((Number(cents) || 0) / 1200);

const realtimeAudioClass = (): typeof AudioContext | undefined =>
  globalThis.AudioContext ?? (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;

/** A real-time context, or null when the page has none (or its constructor refuses). */
export function realtimeAudioContext(): AudioContext | null {
  const Ctor = realtimeAudioClass();
  if (!Ctor) return null;
  try {
    return new Ctor();
  } catch {
    return null;
  }
}

function bufferOf(ctx: BaseAudioContext, samples: Float32Array<ArrayBuffer>): AudioBuffer {
  const buffer = ctx.createBuffer(1, samples.length, ctx.sampleRate);
  buffer.copyToChannel(samples, 0);
  return buffer;
}

const LIVE_SPACING = 0.9;
const LIVE_AHEAD = 2.5;
const LIVE_WAKE_MS = 600;

/** Starts the practice room's drone; the result stops it (any number of times). */
export function startLiveDrone(sa: number, firstSwara = "Pa", cents = 0): () => void {
  const ctx = realtimeAudioContext();
  if (!ctx) return () => {};
  const cycle = droneNotes(tuned(sa, cents), firstSwara === "Ma1" ? 5 : 7);
  const plucks = pluckSet(ctx.sampleRate, cycle, 3, 0);
  const buffers = new Map([...plucks].map(([f, samples]) => [f, bufferOf(ctx, samples)]));
  return scheduleAhead(ctx, ctx.currentTime + 0.1, LIVE_AHEAD, LIVE_WAKE_MS, (at) => {
    cycle.forEach((f, k) => {
      const source = new AudioBufferSourceNode(ctx, { buffer: buffers.get(f)! });
      const gain = new GainNode(ctx, { gain: 0.35 });
      source.connect(gain).connect(ctx.destination);
      source.start(at + LIVE_SPACING * k);
    });
    return at + LIVE_SPACING * cycle.length;
  });
}

/** Fades a loop's sound in and out linearly over F = min(2.5 s, a third of the loop), so that
 *  re-sent copies overlap without a click. The fade is on the gain, not on the samples: a tala
 *  metronome that bypasses it keeps every click at full strength up to the seam. */
export function fadeLoopEnds(gain: AudioParam, level: number, seconds: number): void {
  const fade = Math.min(FADE_SECONDS, seconds / 3);
  gain.setValueAtTime(0, 0);
  gain.linearRampToValueAtTime(level, fade);
  gain.setValueAtTime(level, seconds - fade);
  gain.linearRampToValueAtTime(0, seconds);
}

const CLICK_FREQUENCY = [700, 1000, 1400] as const;
const CLICK_LEVEL = [0.12, 0.22, 0.22] as const;

/** The tala metronome laid over a drone loop: a click on every beat from 0.05 s while the beat
 *  lies before `until` − 0.05 s. */
export interface TalaClicks {
  angas: readonly number[];
  bpm: number;
  until: number;
}

/** When the loop's clicks sound: the first beat at 0.05 s, as the first pluck. */
export const FIRST_CLICK = 0.05;

/** The tala's beats from 0.05 s: sam 2, another anga start 1, the rest 0. */
export function talaBeatLevels(angas: readonly number[], bpm: number, seconds: number): { at: number; level: 0 | 1 | 2 }[] {
  const cycle = angas.reduce((a, b) => a + b, 0);
  if (cycle <= 0 || !(bpm > 0)) return [];
  const starts = new Set<number>([0]);
  let sum = 0;
  for (const anga of angas) starts.add((sum += anga));
  const beat = 60 / bpm;
  const out: { at: number; level: 0 | 1 | 2 }[] = [];
  for (let n = 0, at = FIRST_CLICK; at < seconds - 0.05; n++, at = FIRST_CLICK + n * beat) {
    const position = n % cycle;
    out.push({ at, level: position === 0 ? 2 : starts.has(position) ? 1 : 0 });
  }
  return out;
}

function clickJob(ctx: OfflineAudioContext, at: number, level: 0 | 1 | 2, volume: number): RenderJob {
  return {
    at,
    run() {
      const osc = new OscillatorNode(ctx, { type: "square", frequency: CLICK_FREQUENCY[level] });
      const env = new GainNode(ctx, { gain: 0 });
      env.gain.setValueAtTime(0.0001, at);
      env.gain.exponentialRampToValueAtTime(CLICK_LEVEL[level] * volume, at + 0.004);
      env.gain.exponentialRampToValueAtTime(0.0001, at + 0.07);
      osc.connect(env).connect(ctx.destination);
      osc.start(at);
      osc.stop(at + 0.08);
    },
  };
}

/** The synth drone (and its tala clicks) as a 44.1 kHz mono WAV. */
export async function renderSynthDrone(
  sa: number,
  presetKey: string,
  cents: number,
  seconds: number,
  volume: number,
  clicks: TalaClicks | null = null,
): Promise<Uint8Array<ArrayBuffer> | null> {
  const Offline = offlineAudioContextClass();
  if (!Offline) return null;
  try {
    const level = clamp01(volume);
    const cycle = droneNotes(tuned(sa, cents), dronePreset(presetKey).semitones);
    const ctx = new Offline(1, Math.max(1, Math.ceil(seconds * SYNTH_RATE)), SYNTH_RATE);
    const master = new GainNode(ctx, { gain: 0 });
    fadeLoopEnds(master.gain, 0.6 * level, seconds);
    master.connect(ctx.destination);
    const buffers = new Map([...pluckSet(SYNTH_RATE, cycle, 3.2, 0)].map(([f, s]) => [f, bufferOf(ctx, s)]));
    const jobs: RenderJob[] = [];
    for (let t = 0.05; t < seconds - 0.4; t += PLUCK_SPACING * cycle.length) {
      cycle.forEach((f, k) => {
        const at = t + PLUCK_SPACING * k;
        jobs.push({
          at,
          run() {
            const source = new AudioBufferSourceNode(ctx, { buffer: buffers.get(f)! });
            const env = new GainNode(ctx, { gain: 0 });
            env.gain.setValueAtTime(0.0001, at);
            env.gain.exponentialRampToValueAtTime(0.5, at + 0.02);
            env.gain.exponentialRampToValueAtTime(0.0001, at + 3.05);
            source.connect(env).connect(master);
            source.start(at);
            source.stop(at + 3.15);
          },
        });
      });
    }
    // A silent loop has a silent metronome: an exponential ramp cannot reach 0, so no clicks at all.
    if (clicks && clicks.angas.length > 0 && clicks.bpm > 0 && level > 0) {
      for (const beat of talaBeatLevels(clicks.angas, clicks.bpm, clicks.until)) jobs.push(clickJob(ctx, beat.at, beat.level, level));
    }
    const rendered = await renderScheduled(ctx, jobs);
    return encodeWav([rendered.getChannelData(0)], SYNTH_RATE);
  } catch {
    return null;
  }
}

export interface SampleDrone {
  wav: Uint8Array<ArrayBuffer>;
  seconds: number;
}

/** A recording tuned from its root to Sa, as a 22.05 kHz mono loop with faded ends. */
export async function renderSampleDrone(
  recording: AudioBuffer | null,
  rootHz: number,
  sa: number,
  cents: number,
  volume: number,
): Promise<SampleDrone | null> {
  const Offline = offlineAudioContextClass();
  if (!recording || !Offline || !(rootHz > 0)) return null;
  try {
    const rate = foldPlaybackRate(tuned(sa, cents) / rootHz);
    const seconds = recording.duration / rate;
    const ctx = new Offline(1, Math.max(1, Math.ceil(seconds * SAMPLE_RATE)), SAMPLE_RATE);
    const gain = new GainNode(ctx, { gain: 0 });
    fadeLoopEnds(gain.gain, 0.9 * clamp01(volume), seconds);
    gain.connect(ctx.destination);
    const source = new AudioBufferSourceNode(ctx, { buffer: recording, playbackRate: rate });
    source.connect(gain);
    source.start(0);
    const rendered = await ctx.startRendering();
    return { wav: encodeWav([rendered.getChannelData(0)], SAMPLE_RATE), seconds };
  } catch {
    return null;
  }
}

// The window's engine now and then never answers a decoding that a try on a fresh context
// finishes at once (seen with AIFF files on a busy machine, up to a third of the tries). A try is
// given a wait that grows with the file, so that a long recording is not cut short, and is made
// afresh after it.
const DECODE_TRIES = 3;
const decodeWaitMs = (bytes: number) => 5000 + bytes / 500;

/** Decodes bytes on real-time contexts that are closed on every path. */
async function decodeRecording(bytes: ArrayBuffer): Promise<AudioBuffer | null> {
  for (let tries = 0; tries < DECODE_TRIES; tries++) {
    // Decoding takes the bytes it is given away from the page: each try gets its own copy.
    const decoded = await decodeOnce(bytes.slice(0), decodeWaitMs(bytes.byteLength));
    if (decoded !== "no answer") return decoded;
  }
  return null;
}

async function decodeOnce(bytes: ArrayBuffer, waitMs: number): Promise<AudioBuffer | null | "no answer"> {
  const ctx = realtimeAudioContext();
  if (!ctx) return null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const noAnswer = new Promise<"no answer">((resolve) => (timer = setTimeout(() => resolve("no answer"), waitMs)));
  try {
    return await Promise.race([ctx.decodeAudioData(bytes), noAnswer]);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
    // Not waited for: a context that left a decoding unanswered may leave its closing so too.
    ctx.close().catch(() => undefined);
  }
}

const droneCache = {
  /** The one load of the built-in recording; every caller, during the load or after, shares it. */
  builtIn: null as Promise<AudioBuffer | null> | null,
  custom: null as AudioBuffer | null,
  customPath: "",
};

async function fetchBuiltInDrone(): Promise<AudioBuffer | null> {
  try {
    const response = await fetch(BUILT_IN_DRONE_PATH);
    if (!response.ok) return null;
    return await decodeRecording(await response.arrayBuffer());
  } catch {
    return null;
  }
}

/** The built-in recording, fetched and decoded at most once while the page lives. */
export function loadBuiltInDrone(): Promise<AudioBuffer | null> {
  droneCache.builtIn ??= fetchBuiltInDrone();
  return droneCache.builtIn;
}

export async function renderBuiltInDrone(sa: number, cents: number, volume: number): Promise<SampleDrone | null> {
  return renderSampleDrone(await loadBuiltInDrone(), builtInDroneRootHz, sa, cents, volume);
}

export function clearCustomDrone(): void {
  droneCache.custom = null;
  droneCache.customPath = "";
}

/** Why the user's own recording cannot be used: the file could not be read, or the engine cannot
 *  decode its bytes (a kind it has no decoder for, or a damaged file). */
export type CustomDroneFailure = "unreadable" | "undecodable";

/** The user's own recording, read natively and decoded; kept until another path is asked for. */
export async function loadCustomDrone(path: string): Promise<AudioBuffer | CustomDroneFailure> {
  if (!path) return "unreadable";
  if (droneCache.custom && droneCache.customPath === path) return droneCache.custom;
  const api = hostApi;
  if (!api || !realtimeAudioClass()) return "unreadable";
  clearCustomDrone();
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = Uint8Array.from(await api.invoke<ArrayLike<number>>("read_file_bytes", { path }));
  } catch {
    return "unreadable";
  }
  const decoded = await decodeRecording(bytes.buffer);
  if (!decoded) return "undecodable";
  droneCache.custom = decoded;
  droneCache.customPath = path;
  return decoded;
}

/** A stretch of silence at 22.05 kHz, which wakes a cold output before the drone's first copy. */
export function silentWav(seconds: number): Uint8Array<ArrayBuffer> {
  return encodeWav([new Float32Array(Math.max(1, Math.ceil(seconds * SAMPLE_RATE)))], SAMPLE_RATE);
}
