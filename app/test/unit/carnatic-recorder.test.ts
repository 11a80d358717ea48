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
let failSource = false;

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
    if (failSource) throw new Error("no source");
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
/** The tool recording in these tests, and another one beside it. */
const me = {};
const other = {};

beforeEach(() => {
  mic = new FakeMic();
  contexts = [];
  failContext = false;
  failSource = false;
  statuses.length = 0;
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: mic.getUserMedia } });
  setHostApi({ setStatus: (t: string) => statuses.push(t) } as unknown as PluginApi);
});

afterEach(() => {
  cancelRecording(me);
  vi.unstubAllGlobals();
  setHostApi(null);
});

describe("microphone recorder", () => {
  it("joins the captured chunks at the device rate and releases the microphone", async () => {
    const started = startRecording(me);
    mic.grant();
    expect(await started).toBe(true);
    feed([0.1, 0.2], [0.3]);
    const take = stopRecording(me);
    expect(take?.sr).toBe(48000);
    expect(Array.from(take!.mono)).toEqual([0.1, 0.2, 0.3].map(Math.fround));
    expect([mic.live, contexts[0]!.closed, processor.disconnected]).toEqual([0, true, true]);
    expect(stopRecording(me)).toBeNull();
  });

  it("returns no take when nothing was captured, and stop or cancel without a take change nothing", async () => {
    expect(stopRecording(me)).toBeNull();
    cancelRecording(me);
    const started = startRecording(me);
    mic.grant();
    await started;
    expect(stopRecording(me)).toBeNull();
    expect(mic.live).toBe(0);
    // A script that names no owner (the page's test namespace, say) finds nothing to stop either.
    const nobody = undefined as unknown as object;
    expect(stopRecording(nobody)).toBeNull();
    expect(() => cancelRecording(nobody)).not.toThrow();
  });

  it("leaves a take to its owner: another tool's stop or cancel changes nothing, also while it starts", async () => {
    const started = startRecording(me);
    cancelRecording(other);
    expect(stopRecording(other)).toBeNull();
    mic.grant();
    expect(await started).toBe(true);
    feed([0.25]);
    cancelRecording(other);
    expect(stopRecording(other)).toBeNull();
    expect([isRecording(), mic.live]).toEqual([true, 1]);
    expect(Array.from(stopRecording(me)!.mono)).toEqual([0.25]);
    expect(mic.live).toBe(0);
  });

  it("refuses a second take while one runs or is starting", async () => {
    const first = startRecording(me);
    expect(await startRecording(me)).toBe(false);
    expect(statuses).toEqual(["a recording is already running"]);
    mic.grant();
    expect(await first).toBe(true);
    expect(await startRecording(me)).toBe(false);
    expect(mic.pending).toHaveLength(0);
    cancelRecording(me);
    expect(isRecording()).toBe(false);
  });

  it("stops a stream that arrives after a cancel or stop, whose context closed with the cancel or stop", async () => {
    for (const end of [cancelRecording, stopRecording]) {
      const started = startRecording(me);
      end(me);
      expect(contexts.at(-1)!.closed).toBe(true);
      mic.grant();
      expect(await started).toBe(false);
      expect(mic.live).toBe(0);
    }
    expect(contexts).toHaveLength(2);
    expect(statuses).toEqual([]);
    expect(isRecording()).toBe(false);
  });

  it("reports a refusal, and releases the microphone when setup fails after permission", async () => {
    const refused = startRecording(me);
    mic.pending.shift()!.reject(new DOMException("denied", "NotAllowedError"));
    expect(await refused).toBe(false);
    failSource = true;
    const broken = startRecording(me);
    mic.grant();
    expect(await broken).toBe(false);
    expect(mic.live).toBe(0);
    expect(contexts.map((c) => c.closed)).toEqual([true, true]);
    // Without a context the microphone is not asked for.
    failContext = true;
    expect(await startRecording(me)).toBe(false);
    expect(mic.pending).toHaveLength(0);
    expect(statuses).toEqual(Array(3).fill("microphone unavailable or denied"));
    expect(isRecording()).toBe(false);
  });

  it("says recording is not supported without a context or microphone", async () => {
    vi.stubGlobal("AudioContext", undefined);
    expect(await startRecording(me)).toBe(false);
    vi.stubGlobal("AudioContext", FakeContext);
    vi.stubGlobal("navigator", {});
    expect(await startRecording(me)).toBe(false);
    expect(statuses).toEqual(["recording not supported", "recording not supported"]);
  });
});

describe("microphone recorder on an audio worklet", () => {
  /** The module load, which the test lets finish (or fail) by hand. */
  let loading: { url: string; done(): void; fail(): void }[];
  let nodes: { name: string; options: AudioWorkletNodeOptions; port: { onmessage: ((e: unknown) => void) | null; closed: boolean }; disconnected: boolean }[];

  class WorkletContext extends FakeContext {
    audioWorklet = {
      addModule: (url: string) => new Promise<void>((done, reject) => loading.push({ url, done, fail: () => reject(new Error("blocked")) })),
    };
  }
  class FakeWorkletNode {
    port = { onmessage: null, closed: false, close: () => (this.port.closed = true) };
    disconnected = false;
    constructor(_ctx: unknown, name: string, options: AudioWorkletNodeOptions) {
      nodes.push(Object.assign(this, { name, options }) as never);
    }
    connect = (n: unknown) => n;
    disconnect = () => (this.disconnected = true);
  }
  const load = async (step: "done" | "fail") => {
    await vi.waitFor(() => expect(loading).toHaveLength(1));
    loading.shift()![step]();
  };

  beforeEach(() => {
    loading = [];
    nodes = [];
    vi.stubGlobal("AudioContext", WorkletContext);
    vi.stubGlobal("AudioWorkletNode", FakeWorkletNode);
  });

  it("takes the chunks the audio thread hands over, one mixed-down channel, and lets everything go on stop", async () => {
    const started = startRecording(me);
    mic.grant();
    await load("done");
    expect(await started).toBe(true);
    const [node] = nodes;
    expect(node!.name).toBe("quorin-recorder");
    expect(node!.options).toMatchObject({ numberOfInputs: 1, channelCount: 1, channelCountMode: "explicit" });
    for (const chunk of [[0.1, 0.2], [0.3]]) node!.port.onmessage!({ data: Float32Array.from(chunk) });
    const take = stopRecording(me);
    expect(take?.sr).toBe(48000);
    expect(Array.from(take!.mono)).toEqual([0.1, 0.2, 0.3].map(Math.fround));
    expect([mic.live, contexts[0]!.closed, node!.disconnected, node!.port.closed, node!.port.onmessage]).toEqual([0, true, true, true, null]);
  });

  it("loads its module from the page's own files, and falls back to the script processor when it will not load", async () => {
    const started = startRecording(me);
    mic.grant();
    await vi.waitFor(() => expect(loading).toHaveLength(1));
    expect(loading[0]!.url).toBe("/assets/recorder-worklet.js");
    await load("fail");
    expect(await started).toBe(true);
    expect(nodes).toHaveLength(0);
    feed([0.5]);
    expect(Array.from(stopRecording(me)!.mono)).toEqual([0.5]);
    expect(statuses).toEqual([]);
  });

  it("loads its module while the permission is pending, and closes the context on a refusal", async () => {
    const started = startRecording(me);
    await vi.waitFor(() => expect(loading).toHaveLength(1));
    mic.pending.shift()!.reject(new DOMException("denied", "NotAllowedError"));
    expect(await started).toBe(false);
    await load("done");
    expect([contexts[0]!.closed, mic.live, isRecording()]).toEqual([true, 0, false]);
    expect(statuses).toEqual(["microphone unavailable or denied"]);
  });

  it("releases the microphone when cancelled or stopped while the module loads", async () => {
    for (const end of [cancelRecording, stopRecording]) {
      const started = startRecording(me);
      mic.grant();
      await vi.waitFor(() => expect(loading).toHaveLength(1));
      end(me);
      expect(isRecording()).toBe(true);
      await load("done");
      expect(await started).toBe(false);
      expect([mic.live, contexts.at(-1)!.closed, nodes.at(-1)!.disconnected, isRecording()]).toEqual([0, true, true, false]);
    }
    expect(statuses).toEqual([]);
  });
});

describe("the recorder's audio-thread half", () => {
  it("hands over channel 0 in whole 4096-frame chunks, counting a quantum without channels as silence", async () => {
    const posted: Float32Array[] = [];
    let Processor: new () => { process(inputs: Float32Array[][]): boolean } = class {} as never;
    vi.stubGlobal(
      "AudioWorkletProcessor",
      class {
        port = { postMessage: (chunk: Float32Array, transfer: ArrayBuffer[]) => posted.push(chunk) && expect(transfer).toEqual([chunk.buffer]) };
      },
    );
    vi.stubGlobal("registerProcessor", (name: string, processor: typeof Processor) => {
      expect(name).toBe("quorin-recorder");
      Processor = processor;
    });
    await import("../../src/plugins/carnatic/sound/recorder-worklet");
    const processor = new Processor();
    let next = 1;
    const quantum = (frames: number) => Float32Array.from({ length: frames }, () => next++);
    // 30 quanta of 128 frames, one without channels, then quanta of 200 frames across the boundary.
    for (let q = 0; q < 30; q++) expect(processor.process([[quantum(128), quantum(128)]])).toBe(true);
    processor.process([[]]);
    expect(posted).toHaveLength(0);
    processor.process([[quantum(200)]]);
    expect(posted).toHaveLength(1);
    const chunk = Array.from(posted[0]!);
    // Channel 1 of every quantum is left out; the silent quantum sits between the two sizes.
    const firstChannel = Array.from({ length: 30 }, (_, q) => Array.from({ length: 128 }, (_, i) => q * 256 + i + 1)).flat();
    const wider = Array.from({ length: 128 }, (_, i) => 30 * 256 + i + 1);
    expect(chunk).toEqual([...firstChannel, ...new Array<number>(128).fill(0), ...wider]);
    processor.process([[quantum(200)]]);
    processor.process([[quantum(4000)]]);
    expect(posted).toHaveLength(2);
    expect(Array.from(posted[1]!.subarray(0, 2))).toEqual([30 * 256 + 129, 30 * 256 + 130]);
  });
});
