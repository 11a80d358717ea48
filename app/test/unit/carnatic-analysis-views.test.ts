// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PluginApi } from "../../src/plugins/host/types";

const transcribeFile = vi.fn();
const transcribeRecording = vi.fn();
vi.mock("../../src/plugins/carnatic/views/transcription-flow", () => ({
  transcribeFile,
  transcribeRecording,
  yieldToPaint: () => Promise.resolve(),
}));
const picked: File[][] = [];
vi.mock("../../src/plugins/carnatic/views/dialogs", async (original) => ({
  ...(await original<object>()),
  pickAudioFiles: async () => picked.shift() ?? [],
}));

const { setHostApi } = await import("../../src/plugins/carnatic/host");
const { setCurrentSettings, defaultSettingsCopy } = await import("../../src/plugins/carnatic/settings");
const { openVoiceTuner } = await import("../../src/plugins/carnatic/views/tuner-dialog");
const { openTranscribeDialog } = await import("../../src/plugins/carnatic/views/transcribe-dialog");
const { openLearnAlongPlayer } = await import("../../src/plugins/carnatic/views/learn-along-panel");
const { batchTranscribe } = await import("../../src/plugins/carnatic/views/batch-dialog");
const { cancelRecording } = await import("../../src/plugins/carnatic/sound/recorder");

/** A microphone whose permission the test grants by hand, with its live tracks. */
let live = 0;
let pending: ((s: MediaStream) => void)[] = [];
const grant = () => {
  live++;
  let on = true;
  pending.shift()!({ getTracks: () => [{ stop: () => on && (on = false, live--) }] } as unknown as MediaStream);
};
let frames: FrameRequestCallback[] = [];
let level = 0.5;

class FakeContext {
  sampleRate = 48000;
  destination = {};
  closed = false;
  createAnalyser() {
    return {
      fftSize: 0,
      getFloatTimeDomainData: (out: Float32Array) => out.forEach((_, i) => (out[i] = level * Math.sin((2 * Math.PI * 440 * i) / 48000))),
    };
  }
  createMediaStreamSource() {
    return { connect: (n: unknown) => n };
  }
  createScriptProcessor() {
    return { connect: (n: unknown) => n, disconnect() {} };
  }
  createGain() {
    return { gain: { value: 1 }, connect: (n: unknown) => n };
  }
  close() {
    this.closed = true;
    return Promise.resolve();
  }
}

const statuses: string[] = [];
const host = {
  setStatus: (t: string) => statuses.push(t),
  insertAtCursor: vi.fn(),
  runCommand: vi.fn(),
  getVaultRoot: () => "",
  getFiles: () => [],
} as unknown as PluginApi;
const $ = <T extends HTMLElement = HTMLElement>(id: string) => document.querySelector<T>(`[id="${id}"]`)!;
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  live = 0;
  pending = [];
  frames = [];
  level = 0.5;
  statuses.length = 0;
  vi.stubGlobal("AudioContext", FakeContext);
  vi.stubGlobal("navigator", { mediaDevices: { getUserMedia: () => new Promise((r) => pending.push(r)) }, userAgent: "test" });
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal("cancelAnimationFrame", () => (frames = []));
  setHostApi(host);
  setCurrentSettings(defaultSettingsCopy());
});

afterEach(() => {
  document.body.innerHTML = "";
  vi.unstubAllGlobals();
  setHostApi(null);
  transcribeFile.mockClear();
  transcribeRecording.mockClear();
});

describe("voice tuner dialog", () => {
  it("starts on C4 for a setting of 0, reads the tone, and stops the microphone on Stop", async () => {
    setCurrentSettings({ ...defaultSettingsCopy(), defaultSa: Number.NaN });
    openVoiceTuner();
    expect($<HTMLSelectElement>("tu-sa").value).toBe("261.63");
    $("tu-sa").dispatchEvent(new Event("change"));
    ($<HTMLSelectElement>("tu-sa")).value = "220.00";
    $("tu-sa").dispatchEvent(new Event("change"));
    $("tu-mic").click();
    $("tu-mic").click(); // ignored while the permission is pending
    expect(pending).toHaveLength(1);
    grant();
    await settle();
    expect($("tu-mic").textContent).toBe("■ Stop mic");
    frames.shift()!(0);
    expect([$("tu-swara").textContent, $("tu-hz").textContent, $("tu-cents").textContent]).toEqual(["S˙", "440.1 Hz", "0¢"]);
    expect($("tu-needle").style.left).toBe("50%");
    level = 0.001;
    frames.shift()!(0);
    expect([$("tu-swara").textContent, $("tu-hz").textContent, $("tu-cents").textContent]).toEqual(["—", "listening…", "0¢"]);
    $("tu-mic").click();
    expect([live, frames.length, $("tu-hz").textContent, $("tu-mic").textContent]).toEqual([0, 0, "stopped", "● Start mic"]);
  });

  it("gives back a microphone granted after the dialog closed and runs no display loop", async () => {
    openVoiceTuner();
    $("tu-mic").click();
    $("tu-close").click();
    expect($("tu-mic")).toBeNull();
    grant();
    await settle();
    expect([live, frames.length]).toEqual([0, 0]);
  });

  it("says when the page has no microphone", () => {
    vi.stubGlobal("navigator", {});
    openVoiceTuner();
    expect(statuses).toEqual(["mic/audio not supported"]);
    expect(document.body.children).toHaveLength(0);
  });
});

describe("transcribe dialog", () => {
  const chooseFile = () => {
    $("tr-file").click();
    const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
    Object.defineProperty(input, "files", { value: [new File(["x"], "a.wav")] });
    input.dispatchEvent(new Event("change"));
  };

  it("reads the options when a file is chosen: typed tempo kept, a bad tempo 80, auto 0", () => {
    const cases: [string, boolean, number][] = [
      ["1000", false, 1000],
      ["abc", false, 80],
      ["120", true, 0],
    ];
    for (const [bpm, auto, want] of cases) {
      openTranscribeDialog();
      $<HTMLSelectElement>("tr-sa").value = "246.94";
      $<HTMLInputElement>("tr-raga").value = "  Mohanam ";
      $<HTMLInputElement>("tr-bpm").value = bpm;
      $<HTMLInputElement>("tr-bpm-auto").checked = auto;
      chooseFile();
      expect(transcribeFile.mock.lastCall![1]).toEqual({ sa: 246.94, ragaName: "Mohanam", talaName: "", bpm: want, hdSeparation: false });
      expect($("tr-file")).toBeNull();
    }
  });

  it("records until Stop, keeping the dialog open on a backdrop press, and ends a late stream after Cancel", async () => {
    openTranscribeDialog();
    $("tr-record").click();
    grant();
    await settle();
    expect($<HTMLButtonElement>("tr-file").disabled).toBe(true);
    const backdrop = document.body.lastElementChild!;
    backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect($("tr-record")).not.toBeNull();
    $("tr-record").click();
    expect(transcribeRecording).toHaveBeenCalledTimes(1);
    expect($("tr-record")).toBeNull();
    cancelRecording(transcribeRecording.mock.calls[0]![1]);

    openTranscribeDialog();
    $("tr-record").click();
    $("tr-cancel").click();
    grant();
    await settle();
    expect(live).toBe(0);
    expect($("tr-record")).toBeNull();
  });
});

describe("learn-along marks", () => {
  it("sets A and B in order only, and the loop jumps back from B", async () => {
    vi.stubGlobal("URL", Object.assign(URL, { createObjectURL: () => "blob:x", revokeObjectURL: vi.fn() }));
    picked.push([new File(["x"], "<class>.wav")]);
    await openLearnAlongPlayer();
    const audio = $<HTMLAudioElement>("la-audio");
    let time = 0;
    Object.defineProperty(audio, "currentTime", { get: () => time, set: (t) => (time = t) });
    Object.defineProperty(audio, "pause", { value: () => undefined });
    const at = (t: number, id: string) => {
      time = t;
      $(id).click();
      return $("la-ab").textContent;
    };
    expect(at(2, "la-setB")).toBe("A – · B –");
    expect(at(1.5, "la-setA")).toBe("A 0:01.5 · B –");
    expect(at(1.0, "la-setB")).toBe("A 0:01.5 · B –");
    expect(at(4.25, "la-setB")).toBe("A 0:01.5 · B 0:04.2");
    expect(at(4.3, "la-setA")).toBe("A 0:04.3 · B –");
    at(1, "la-setA");
    at(3, "la-setB");
    $<HTMLInputElement>("la-loop").checked = true;
    time = 3.1;
    audio.dispatchEvent(new Event("timeupdate"));
    expect(time).toBe(1);
    expect(document.querySelector("b")!.textContent).toBe("🎧 <class>.wav");
    $("la-close").click();
    expect($("la-audio")).toBeNull();
  });
});

describe("batch transcription", () => {
  it("asks for a folder first and opens one from the message", () => {
    void batchTranscribe();
    expect(document.body.textContent).toContain("Open a vault first — each recording is saved as one note in the current vault.");
    $("nt-act").click();
    expect(host.runCommand).toHaveBeenCalledWith("open-folder");
  });
});
