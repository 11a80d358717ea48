// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostApi } from "../../src/plugins/carnatic/host";
import { parseScore } from "../../src/plugins/carnatic/notation/parse";
import type { PluginApi } from "../../src/plugins/host/types";
import { openPracticeRoom } from "../../src/plugins/carnatic/views/practice-room";

const recorder = vi.hoisted(() => ({
  start: null as ((ok: boolean) => void) | null,
  startRecording: vi.fn(),
  stopRecording: vi.fn(),
  cancelRecording: vi.fn(),
}));
vi.mock("../../src/plugins/carnatic/sound/recorder", () => ({
  startRecording: recorder.startRecording,
  stopRecording: recorder.stopRecording,
  cancelRecording: recorder.cancelRecording,
}));
const metronome = vi.hoisted(() => ({ calls: [] as unknown[][], stop: vi.fn() }));
vi.mock("../../src/plugins/carnatic/sound/metronome", () => ({
  startLiveMetronome: (...args: unknown[]) => {
    metronome.calls.push(args);
    return metronome.stop;
  },
}));

let statuses: string[];
const $ = (id: string) => document.querySelector<HTMLElement>(`[id="${id}"]`)!;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  statuses = [];
  metronome.calls.length = 0;
  recorder.startRecording.mockReset().mockImplementation(() => new Promise<boolean>((resolve) => (recorder.start = resolve)));
  recorder.stopRecording.mockReset().mockReturnValue(null);
  recorder.cancelRecording.mockReset();
  setHostApi({ setStatus: (t: string) => statuses.push(t), invoke: async () => null } as unknown as PluginApi);
  openPracticeRoom(parseScore("raga: Mohanam\ntala: Adi\ntempo: 90\nS R G P ||"));
});

afterEach(() => {
  document.body.innerHTML = "";
  setHostApi(null);
});

describe("practice room recording", () => {
  it("stays idle when the recorder refuses, and ignores presses while the microphone starts", async () => {
    $("pr-rec").click();
    $("pr-rec").click();
    expect(recorder.startRecording).toHaveBeenCalledTimes(1);
    recorder.start!(false);
    await flush();
    expect($("pr-rec").textContent).toBe("● Record & score");
  });

  it("reports an empty take and keeps the previous result", async () => {
    $("pr-result").textContent = "earlier score";
    $("pr-rec").click();
    recorder.start!(true);
    await flush();
    expect($("pr-rec").textContent).toBe("■ Stop & score");
    $("pr-rec").click();
    expect(statuses).toEqual(["no audio recorded"]);
    expect($("pr-result").textContent).toBe("earlier score");
    expect($("pr-rec").textContent).toBe("● Record & score");
  });

  it("releases a microphone still starting when the room closes, and leaves another tool's take alone", async () => {
    $("pr-close").click();
    expect(recorder.cancelRecording).not.toHaveBeenCalled();
    openPracticeRoom(parseScore("S R G P ||"));
    $("pr-rec").click();
    $("pr-close").click();
    expect(recorder.cancelRecording).toHaveBeenCalledTimes(1);
  });
});

describe("practice room clicker", () => {
  it("starts at tempo × speed with the tala's angas and gestures; a later speed change waits for a restart", () => {
    $("pr-2x").click();
    $("pr-tala").click();
    expect(metronome.calls[0]!.slice(0, 2)).toEqual([[4, 2, 2], 180]);
    const onBeat = metronome.calls[0]![2] as (i: number, sam: boolean) => void;
    onBeat(0, true);
    expect($("pr-tala").textContent).toBe("🥁 👏 1");
    onBeat(5, false);
    expect($("pr-tala").textContent).toBe("🥁 ✋ 6");
    $("pr-3x").click();
    expect(metronome.calls).toHaveLength(1);
    $("pr-tala").click();
    expect(metronome.stop).toHaveBeenCalled();
    expect($("pr-tala").textContent).toBe("🥁 Tala");
    $("pr-tala").click();
    expect(metronome.calls[1]![1]).toBe(270);
  });
});
