import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostApi } from "../../src/plugins/carnatic/host";
import { cancelRecording, isRecording, startRecording, stopRecording } from "../../src/plugins/carnatic/sound/recorder";
import type { PluginApi } from "../../src/plugins/host/types";

/** A microphone whose permission the test grants or refuses by hand, with its live tracks. */
class FakeMic {
  live = 0;
  pending: { resolve(s: MediaStream): void; reject(e: unknown): void }[] = [];
  getUserMedia = () =>
    new Promise<MediaStream>((resolve, reject) => {
      this.pending.push({ resolve, reject });
    });
  stream(): MediaStream {
    this.live++;
    let stopped = false;
    const track = {
      stop: () => {
        if (!stopped) this.live--;
        stopped = true;
      },
    };
    return { getTracks: () => [track] } as unknown as MediaStream;
  }
  grant() {
    this.pending.shift()!.resolve(this.stream());
  }
}

let processor: { onaudioprocess: ((e: unknown) => void) | null; disconnected: boolean };
let contexts: { closed: boolean }[];
let failContext = false;

class FakeContext {
  sampleRate = 48000;
  closed = false;
  destination = {};
  constructor() {
    if (failContext) throw new Error("no device");
    contexts.push(this);
  }
  createScriptProcessor() {
    const node = { onaudioprocess: null, disconnected: false, connect: (n: unknown) => n, disconnect: () => (node.disconnected = true) };
    processor = node;
    return node;
  }
  createGain() {
    return { gain: { value: 1 }, connect: (n: unknown) => n };
  }
  createMediaStreamSource() {
    return { connect: (n: unknown) => n };
  }
  close() {
    this.closed = true;
    return Promise.resolve();
  }
}

const feed = (...values: number[][]) => {
  for (const v of values) processor.onaudioprocess!({ inputBuffer: { getChannelData: () => Float32Array.from(v) } });
};

let mic: FakeMic;
const statuses: string[] = [];

beforeEach(() => {
  mic = new FakeMic();
  contexts = [];
  failContext = false;
  statuses.length = 0;
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: mic.getUserMedia } });
  setHostApi({ setStatus: (t: string) => statuses.push(t) } as unknown as PluginApi);
});

afterEach(() => {
  cancelRecording();
  vi.unstubAllGlobals();
  setHostApi(null);
});

describe("microphone recorder", () => {
  it("joins the captured chunks at the device rate and releases the microphone", async () => {
    const started = startRecording();
    mic.grant();
    expect(await started).toBe(true);
    feed([0.1, 0.2], [0.3]);
    const take = stopRecording();
    expect(take?.sr).toBe(48000);
    expect(Array.from(take!.mono)).toEqual([0.1, 0.2, 0.3].map(Math.fround));
    expect([mic.live, contexts[0]!.closed, processor.disconnected]).toEqual([0, true, true]);
    expect(stopRecording()).toBeNull();
  });

  it("returns no take when nothing was captured, and stop or cancel without a take change nothing", async () => {
    expect(stopRecording()).toBeNull();
    cancelRecording();
    const started = startRecording();
    mic.grant();
    await started;
    expect(stopRecording()).toBeNull();
    expect(mic.live).toBe(0);
  });

  it("refuses a second take while one runs or is starting", async () => {
    const first = startRecording();
    expect(await startRecording()).toBe(false);
    expect(statuses).toEqual(["a recording is already running"]);
    mic.grant();
    expect(await first).toBe(true);
    expect(await startRecording()).toBe(false);
    expect(mic.pending).toHaveLength(0);
    cancelRecording();
    expect(isRecording()).toBe(false);
  });

  it("stops a stream that arrives after a cancel or stop", async () => {
    for (const end of [cancelRecording, stopRecording]) {
      const started = startRecording();
      end();
      mic.grant();
      expect(await started).toBe(false);
      expect(mic.live).toBe(0);
      expect(contexts).toHaveLength(0);
    }
    expect(statuses).toEqual([]);
    expect(isRecording()).toBe(false);
  });

  it("reports a refusal, and releases the microphone when setup fails after permission", async () => {
    const refused = startRecording();
    mic.pending.shift()!.reject(new DOMException("denied", "NotAllowedError"));
    expect(await refused).toBe(false);
    failContext = true;
    const broken = startRecording();
    mic.grant();
    expect(await broken).toBe(false);
    expect(mic.live).toBe(0);
    expect(statuses).toEqual(["microphone unavailable or denied", "microphone unavailable or denied"]);
    expect(isRecording()).toBe(false);
  });

  it("says recording is not supported without a context or microphone", async () => {
    vi.stubGlobal("AudioContext", undefined);
    expect(await startRecording()).toBe(false);
    vi.stubGlobal("AudioContext", FakeContext);
    vi.stubGlobal("navigator", {});
    expect(await startRecording()).toBe(false);
    expect(statuses).toEqual(["recording not supported", "recording not supported"]);
  });
});
