import { beforeEach, describe, expect, it } from "vitest";
import { percussionJobs, percussionRequested } from "../../src/plugins/carnatic/sound/percussion";
import { mridangamStrokes, percussionPitch, renderStroke, tablaStrokes, type Stroke } from "../../src/plugins/carnatic/sound/rhythm";
import { fakeOfflineContext, installFakeAudio, started } from "./carnatic-fake-audio";

beforeEach(() => installFakeAudio());

/** Runs the layer's jobs and names each stroke it started, with its time. */
function strokesPlayed(meta: Record<string, string>, secondsPerBeat: number, end: number, table: Record<string, Stroke>, ceiling: (name: string) => number, seed: number) {
  started.length = 0;
  const ctx = fakeOfflineContext(end);
  for (const job of percussionJobs(ctx, meta, secondsPerBeat, 0, end)) job.run();
  const base = percussionPitch(null);
  const rendered = Object.entries(table).map(([name, stroke]) => [name, renderStroke(44100, stroke, base, ceiling(name), seed)] as const);
  return started.map(({ buffer, at }) => {
    const match = rendered.find(([, samples]) => samples.length === buffer!.samples!.length && samples.every((v, i) => v === buffer!.samples![i]));
    return [match?.[0] ?? "?", Math.round(at * 1000) / 1000] as const;
  });
}

describe("percussion layer", () => {
  it.each([
    ["on", true], [" Tabla ", true], ["MRIDANGAM", true], ["yes", true], ["1", true], ["off", false], ["", false], ["2", false],
  ])("percussion %j is requested: %s", (value, on) => {
    expect(percussionRequested({ percussion: value })).toBe(on);
  });

  it("plays dheem on sam, nam on the anga starts, ta on odd and dhin on even beats of Adi, with ki between slow beats", () => {
    const levels: Record<string, number> = { dheem: 0.9, nam: 0.75, ta: 0.5, dhin: 0.6, ki: 0.32 };
    const played = strokesPlayed({ tala: "Adi", system: "carnatic" }, 0.5, 8 * 0.5 + 0.1, mridangamStrokes, (n) => levels[n]!, 11);
    expect(played.filter(([name]) => name !== "ki").map(([name]) => name)).toEqual(["dheem", "ta", "dhin", "ta", "nam", "ta", "nam", "ta"]);
    expect(played.filter(([name]) => name === "ki").map(([, at]) => at)).toEqual([0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 3.25, 3.75]);
    // Faster than 0.4 s a beat there is no ki; an unknown tala counts as 4 + 2 + 2.
    const fast = strokesPlayed({ tala: "nonesuch" }, 0.3, 8 * 0.3 + 0.1, mridangamStrokes, (n) => levels[n]!, 11);
    expect(fast.map(([name]) => name)).toEqual(["dheem", "ta", "dhin", "ta", "nam", "ta", "nam", "ta"]);
  });

  it("plays the Teentaal theka one bol a beat, the khali vibhag without the bayan", () => {
    const played = strokesPlayed({ tala: "Teentaal", system: "hindustani" }, 1, 16.1, tablaStrokes, () => 0.8, 17);
    // The khali vibhag (Dha Tin Tin Ta): its Dha sounds as ta; Ta is the te stroke everywhere.
    expect(played.map(([name]) => name)).toEqual([
      "dha", "dhin", "dhin", "dha", "dha", "dhin", "dhin", "dha", "ta", "tin", "tin", "te", "te", "dhin", "dhin", "dha",
    ]);
    expect(played[0]).toEqual(["dha", 0]);
    expect(played.some(([name]) => name === "?")).toBe(false);
    expect(played.map(([, at]) => at)).toEqual(Array.from({ length: 16 }, (_, n) => n));
  });
});
