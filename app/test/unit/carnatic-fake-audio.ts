// A stand-in for the page's audio engine in jsdom: nodes that accept every call, and offline
// contexts whose renders the test finishes (or fails) by hand.

/** Every node made on a fake context, by its class name, with the options it was made with. */
export const created: { kind: string; options: Record<string, unknown> | undefined }[] = [];
/** Every automation call on a fake parameter: the method, its value and its time. */
export const automation: [method: string, value: unknown, at: number][] = [];

class FakeParam {
  value = 0;
  setValueAtTime(value: number, at: number) {
    automation.push(["setValueAtTime", value, at]);
    return this;
  }
  linearRampToValueAtTime(value: number, at: number) {
    automation.push(["linearRampToValueAtTime", value, at]);
    return this;
  }
  exponentialRampToValueAtTime(value: number, at: number) {
    automation.push(["exponentialRampToValueAtTime", value, at]);
    return this;
  }
  setValueCurveAtTime(curve: Float32Array, at: number) {
    automation.push(["setValueCurveAtTime", curve, at]);
    return this;
  }
}

/** A buffer as the fakes hold it: its samples once copied in. */
export interface FakeBuffer {
  length: number;
  samples: Float32Array | null;
}

/** Every buffer source started on a fake context: its buffer and start time. */
export const started: { buffer: FakeBuffer | undefined; at: number }[] = [];
/** When each source (buffer or oscillator) was told to stop, by its class name. */
export const stopped: { kind: string; at: number }[] = [];

class FakeNode {
  readonly gain = new FakeParam();
  readonly frequency = new FakeParam();
  readonly detune = new FakeParam();
  readonly playbackRate = new FakeParam();
  readonly buffer: FakeBuffer | undefined;
  constructor(_ctx?: unknown, options?: { buffer?: FakeBuffer }) {
    this.buffer = options?.buffer;
    if (new.target !== FakeNode) created.push({ kind: new.target.name, options });
  }
  connect<T>(next: T): T {
    return next;
  }
  start(at = 0) {
    if (this.buffer) started.push({ buffer: this.buffer, at });
  }
  stop(at = 0) {
    stopped.push({ kind: this.constructor.name, at });
  }
}

export interface PendingRender {
  frames: number;
  rate: number;
  finish(): void;
  fail(error: unknown): void;
}

export const renders: PendingRender[] = [];

class FakeOfflineContext {
  readonly destination = new FakeNode();
  constructor(
    readonly numberOfChannels: number,
    readonly length: number,
    readonly sampleRate: number,
  ) {}
  createBuffer(_channels: number, length: number) {
    const buffer = {
      length,
      samples: null as Float32Array | null,
      copyToChannel(data: Float32Array) {
        buffer.samples = Float32Array.from(data);
      },
      getChannelData: () => new Float32Array(length),
    };
    return buffer;
  }
  suspend() {
    return new Promise(() => {});
  }
  resume() {
    return Promise.resolve();
  }
  startRendering() {
    return new Promise((resolve, reject) => {
      const data = new Float32Array(this.length);
      renders.push({
        frames: this.length,
        rate: this.sampleRate,
        finish: () => resolve({ getChannelData: () => data }),
        fail: reject,
      });
    });
  }
}

// One class per node kind, so that what a voice made can be told apart.
const kinds = {
  BiquadFilterNode: class BiquadFilterNode extends FakeNode {},
  GainNode: class GainNode extends FakeNode {},
  OscillatorNode: class OscillatorNode extends FakeNode {},
  AudioBufferSourceNode: class AudioBufferSourceNode extends FakeNode {},
};

/** Installs the fakes (or, with offline false, leaves the page without offline audio). */
export function installFakeAudio(offline = true): void {
  const g = globalThis as Record<string, unknown>;
  Object.assign(g, kinds);
  g.OfflineAudioContext = offline ? FakeOfflineContext : undefined;
  renders.length = 0;
  started.length = 0;
  stopped.length = 0;
  created.length = 0;
  automation.length = 0;
}

/** A fresh fake offline context (after installFakeAudio). */
export function fakeOfflineContext(seconds: number, rate = 44100): OfflineAudioContext {
  return new FakeOfflineContext(1, Math.ceil(seconds * rate), rate) as unknown as OfflineAudioContext;
}
