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

class FakeNode {
  readonly gain = new FakeParam();
  readonly frequency = new FakeParam();
  readonly detune = new FakeParam();
  readonly playbackRate = new FakeParam();
  connect<T>(next: T): T {
    return next;
  }
  start() {}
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
    return { length, copyToChannel() {}, getChannelData: () => new Float32Array(length) };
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
}
