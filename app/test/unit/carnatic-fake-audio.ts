// A stand-in for the page's audio engine in jsdom: nodes that accept every call, and offline
// contexts whose renders the test finishes (or fails) by hand.

class FakeParam {
  value = 0;
  setValueAtTime() {
    return this;
  }
  exponentialRampToValueAtTime() {
    return this;
  }
  setValueCurveAtTime() {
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

class FakeNode {
  readonly gain = new FakeParam();
  readonly frequency = new FakeParam();
  readonly detune = new FakeParam();
  readonly playbackRate = new FakeParam();
  readonly buffer: FakeBuffer | undefined;
  constructor(_ctx?: unknown, options?: { buffer?: FakeBuffer }) {
    this.buffer = options?.buffer;
  }
  connect<T>(next: T): T {
    return next;
  }
  start(at = 0) {
    if (this.buffer) started.push({ buffer: this.buffer, at });
  }
  stop() {}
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

const names = ["BiquadFilterNode", "GainNode", "OscillatorNode", "AudioBufferSourceNode"] as const;

/** Installs the fakes (or, with offline false, leaves the page without offline audio). */
export function installFakeAudio(offline = true): void {
  const g = globalThis as Record<string, unknown>;
  for (const name of names) g[name] = FakeNode;
  g.OfflineAudioContext = offline ? FakeOfflineContext : undefined;
  renders.length = 0;
  started.length = 0;
}

/** A fresh fake offline context (after installFakeAudio). */
export function fakeOfflineContext(seconds: number, rate = 44100): OfflineAudioContext {
  return new FakeOfflineContext(1, Math.ceil(seconds * rate), rate) as unknown as OfflineAudioContext;
}
