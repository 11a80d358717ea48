import { describe, expect, it } from "vitest";
import { alignNotes, collapseRepeats, pitchClassDistance, pitchTrackToNotes } from "../../src/plugins/carnatic/analysis/align";
import { batchBaseName, batchErrorReport, batchNoteText, uniqueNoteName } from "../../src/plugins/carnatic/analysis/batch-names";
import { autocorrelationPitch, settingSa, tunerReading, tunerSa } from "../../src/plugins/carnatic/analysis/frame-pitch";
import { clockText, followLabel, regionBounds } from "../../src/plugins/carnatic/analysis/learn-along";
import { directionCounts, identifyRaga } from "../../src/plugins/carnatic/analysis/raga-id";
import type { RagaInfo } from "../../src/plugins/carnatic/data/ragas";
import { ragaByKey } from "../../src/plugins/carnatic/data/lookup";
import { ragaSwaraByPitchClass } from "../../src/plugins/carnatic/notation/transforms";
import { dataUriBytes } from "../../src/plugins/carnatic/sound/separation";
import {
  buildSwaraLine,
  insertBarLines,
  ragaGuessRemark,
  swaraForSemitone,
  transcribeSamples,
  transcriptionBlock,
} from "../../src/plugins/carnatic/analysis/transcribe";

const SA = 200;
const hz = (semi: number) => SA * 2 ** (semi / 12);
/** An f0 track holding each semitone for `frames` frames, with `gap` unvoiced frames between. */
const track = (semis: readonly (number | null)[], frames: number, gap = 0): number[] =>
  semis.flatMap((s, i) => [...new Array<number>(frames).fill(s == null ? 0 : hz(s)), ...(i < semis.length - 1 ? new Array<number>(gap).fill(0) : [])]);

describe("sung-note alignment", () => {
  it("keeps swaras held 96 ms or more, collapses repeats and keeps octaves", () => {
    expect(pitchTrackToNotes(track([0, 2, 4], 6), SA)).toEqual([0, 2, 4]);
    // A 5-frame excursion is dropped and the swara around it counts once; a breath too.
    expect(pitchTrackToNotes([...track([0], 8), ...track([5], 5), ...track([0], 8), 0, ...track([0, 12, -1], 6)], SA)).toEqual([0, 12, -1]);
    expect(pitchTrackToNotes([...track([7], 10), 3000, 40, ...track([7], 3)], SA)).toEqual([7]);
    // At a 32 ms hop the minimum is 3 frames.
    expect(pitchTrackToNotes(track([0, 4], 3), SA, 0.032)).toEqual([0, 4]);
  });

  it("rates reference swaras by pitch class", () => {
    const cases: [number[], number[], Partial<ReturnType<typeof alignNotes>>][] = [
      [[0, 5, 7], [0, 11, 7], { matched: 2, missed: 1, extra: 1, wrong: 0 }],
      [[0, 5, 7], [0, 8, 7], { matched: 2, wrong: 1, missed: 0, extra: 0 }],
      [[0, 2, 4], [1, 2, 4], { matched: 2, near: 1 }],
      [[0, 2, 4, 5], [12, 14, 16, 17], { matched: 4, accuracy: 1 }],
      [[0, 2, 4, 5], [-12, -10, -8, -7], { matched: 4, accuracy: 1 }],
      [[0, 2, 4], [], { missed: 3, accuracy: 0 }],
      [[0, 2, 4], [0, 2, 4, 7, 9], { matched: 3, extra: 2, accuracy: 1 }],
      [[], [0, 2], { accuracy: 0, extra: 2 }],
    ];
    for (const [ref, sung, want] of cases) expect(alignNotes(ref, sung)).toMatchObject(want);
    expect(Math.round(alignNotes([0, 5, 7], [0, 11, 7]).accuracy * 100)).toBe(67);
    expect(Math.round(alignNotes([0, 2, 4], [1, 2, 4]).accuracy * 100)).toBe(83);
    const sss = alignNotes([0, 0, 2, 4], [0, 1, 4]);
    expect(sss.perRef).toEqual([
      { semi: 0, status: "ok", sang: 0 },
      { semi: 2, status: "near", sang: 1 },
      { semi: 4, status: "ok", sang: 4 },
    ]);
    expect(alignNotes([0, 5], []).perRef).toEqual([
      { semi: 0, status: "missed" },
      { semi: 5, status: "missed" },
    ]);
  });

  it("measures pitch-class distance around the octave", () => {
    expect([pitchClassDistance(0, 11), pitchClassDistance(-1, 12), pitchClassDistance(0, 6), pitchClassDistance(3, 15)]).toEqual([1, 1, 6, 0]);
    expect(collapseRepeats([0, 0, 2, 2, 0])).toEqual([0, 2, 0]);
  });
});

const raga = (arohanam: string[], avarohanam: string[], type: RagaInfo["type"] = "janya", name = ""): RagaInfo => ({ name, type, arohanam, avarohanam });

describe("raga identification", () => {
  const mohanamTune = track([0, 2, 4, 7, 9, 12, 9, 7, 4, 2, 0], 10);

  it("needs 50 pitched frames", () => {
    const table = { a: raga(["S", "R2", "G3", "P", "D2", "S+"], ["S+", "D2", "P", "G3", "R2", "S"]) };
    expect(identifyRaga([...track([0, 7], 25).slice(0, 49), 0, 0, 3000], SA, table)).toBeNull();
    expect(identifyRaga(track([0, 7], 25), SA, table)).not.toBeNull();
    expect(identifyRaga(mohanamTune, SA, {})).toBeNull();
  });

  it("names Mohanam from the table and its confidence follows the margin", () => {
    const guess = identifyRaga(mohanamTune, SA)!;
    expect(guess.name).toBe("Mohanam");
    // A single raga's margin is its score plus one.
    expect(identifyRaga(mohanamTune, SA, { only: raga(["S", "R2", "G3", "P", "D2", "S+"], ["S+", "D2", "P", "G3", "R2", "S"]) })).toEqual({
      name: "only",
      alts: [],
      confident: true,
    });
    // Fewer than four present classes is never confident.
    expect(identifyRaga(track([0, 7, 0, 7], 20), SA, { only: raga(["S", "P", "S+"], ["S+", "P", "S"]) })!.confident).toBe(false);
  });

  it("gives the 0.012 bonus to a janya of equal scale, listing the melakarta as an alternative", () => {
    const scale = ["S", "R2", "G3", "P", "D2", "S+"];
    const table = { mela: raga(scale, [...scale].reverse(), "melakarta", "Mela"), janya: raga(scale, [...scale].reverse(), "janya", "Janya") };
    expect(identifyRaga(mohanamTune, SA, table)).toEqual({ name: "Janya", alts: ["Mela"], confident: false });
    const same = { first: raga(scale, [...scale].reverse(), "janya", "First"), second: raga(scale, [...scale].reverse(), "janya", "Second") };
    expect(identifyRaga(mohanamTune, SA, same)!.name).toBe("First");
  });

  it("charges the direction term only for the direction a scale lacks", () => {
    // M1 (5) in the arohanam only: reached from below costs nothing, from above costs its share.
    const upOnly = raga(["S", "G3", "M1", "P", "S+"], ["S+", "P", "G3", "S"], "janya", "Up");
    const downOnly = raga(["S", "G3", "P", "P", "S+"], ["S+", "P", "M1", "G3", "S"], "janya", "Down");
    const rising = track([0, 4, 5, 7, 0, 4, 5, 7, 0, 4, 5, 7], 6);
    const falling = track([7, 5, 4, 0, 7, 5, 4, 0, 7, 5, 4, 0], 6);
    expect(directionCounts(rising, SA).up[5]).toBe(3);
    expect(directionCounts(falling, SA).down[5]).toBe(3);
    expect(identifyRaga(rising, SA, { downOnly, upOnly })!.name).toBe("Up");
    expect(identifyRaga(falling, SA, { upOnly, downOnly })!.name).toBe("Down");
  });

  it("makes no transition across an unvoiced frame", () => {
    expect(directionCounts(track([0, 4, 7], 5, 1), SA)).toEqual({ up: new Array(12).fill(0), down: new Array(12).fill(0) });
    expect(directionCounts(track([0, 4, 7], 5), SA).up).toEqual([0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0]);
  });
});

describe("swara row", () => {
  const mohanam = ragaSwaraByPitchClass(ragaByKey.get("mohanam"));

  it("names a semitone, snapping to the raga with the octave of the unsnapped semitone", () => {
    const cases: [number, string][] = [
      [0, "S"], [3, "R2"], [8, "P"], [11, "S"], [-1, "S-"], [12, "S+"], [26, "R2+"], [-13, "S-"], [5, "G3"], [6, "P"],
    ];
    for (const [semi, want] of cases) expect(swaraForSemitone(semi, mohanam), String(semi)).toBe(want);
    expect([swaraForSemitone(1, null), swaraForSemitone(13, null), swaraForSemitone(-2, null)]).toEqual(["R1", "R1+", "N2-"]);
  });

  it("writes bar lines after each beat group and the cycle", () => {
    const t = (n: number) => Array.from({ length: n }, (_, i) => String.fromCharCode(97 + i));
    expect(insertBarLines(t(10), [4, 2, 2])).toBe("a b c d | e f | g h || i j");
    expect(insertBarLines(t(8), [4, 2, 2])).toBe("a b c d | e f | g h ||");
    expect(insertBarLines(t(6), [3, 2, 2])).toBe("a b c | d e | f");
    expect(insertBarLines([], [4, 2, 2])).toBe("");
  });

  it("holds notes by beats, joins repeats with ~ and marks glides after short gaps", () => {
    // 60 bpm: one beat is 62.5 frames at 16 ms.
    const beat = 62.5;
    expect(buildSwaraLine(track([0, 7], Math.round(2.4 * beat) + 8, 30), 0.016, SA, null, 60, [])).toBe("S , P ,");
    expect(buildSwaraLine(track([0], 20 * beat), 0.016, SA, null, 60, [])).toBe("S , , , , , , , ,");
    // The tempo is clamped to 400 for the holds: 40 frames at 400 bpm is 4.3 beats.
    expect(buildSwaraLine(track([0], 40), 0.016, SA, null, 1000, [])).toBe("S , , ,");
    expect(buildSwaraLine([], 0.016, SA, null, 80, [4, 2, 2])).toBe("");
  });

  it("turns a repeated swara's last token into a glide and marks a short gap", () => {
    const repeated = buildSwaraLine([...track([0], 70), ...new Array(20).fill(0), ...track([0], 40)], 0.016, SA, null, 120, []);
    expect(repeated).toBe("S S~");
    expect(buildSwaraLine([...track([0], 40), ...new Array(20).fill(0), ...track([0], 40)], 0.016, SA, null, 120, [])).toBe("S~");
    const gapOf = (gap: number) => buildSwaraLine([...track([0], 40), ...new Array(gap).fill(0), ...track([7], 40)], 0.016, SA, null, 120, []);
    // The segments end and start a few frames inside each run: find the voiced gaps that give
    // segment gaps of 10 and 11 frames.
    const lines = Array.from({ length: 14 }, (_, g) => gapOf(g));
    expect(lines).toContain("S P~");
    expect(lines).toContain("S P");
    const firstPlain = lines.indexOf("S P");
    expect(lines.slice(firstPlain).every((l) => l === "S P")).toBe(true);
  });
});

describe("transcription block", () => {
  it("writes the exact block for silence", () => {
    const { block, saNote } = transcribeSamples(new Float32Array(16000), { sa: 0, ragaName: "", talaName: "", bpm: 0, hdSeparation: false });
    expect(saNote).toBe(" (Sa auto ≈ 261.6 Hz)");
    expect(block).toBe(
      "\n```carnatic\ntempo: 80\nprovenance: user-transcribed\n" +
        "// transcribed from audio — best-effort, please verify & correct (Sa auto ≈ 261.6 Hz) · tempo auto ≈ 80 bpm\n" +
        "Sw: (no clear pitch detected)\n```\n",
    );
    const given = transcribeSamples(new Float32Array(8000), { sa: 220, ragaName: "Foo Raga", talaName: "Adi", bpm: 1000, hdSeparation: false });
    expect(given.saNote).toBe("");
    expect(given.block).toBe(
      "\n```carnatic\nraga: Foo Raga\ntala: Adi\ntempo: 1000\nprovenance: user-transcribed\n" +
        "// transcribed from audio — best-effort, please verify & correct\nSw: (no clear pitch detected)\n```\n",
    );
  });

  it("words the raga remark by confidence and alternatives", () => {
    expect(ragaGuessRemark({ name: "Mohanam", alts: [], confident: true })).toBe(" · raga auto-identified");
    expect(ragaGuessRemark({ name: "Mohanam", alts: [], confident: false })).toBe(" · raga best-guess");
    expect(ragaGuessRemark({ name: "Mohanam", alts: ["Bhoopali", "Deshkar"], confident: false })).toBe(
      " · raga best-guess (or Bhoopali, Deshkar — same swaras)",
    );
    expect(
      transcriptionBlock({ ragaName: "Mohanam", talaName: "Adi", tempo: 90, remarks: " (Sa auto ≈ 146.8 Hz) · raga auto-identified", line: "S R2" }),
    ).toContain("please verify & correct (Sa auto ≈ 146.8 Hz) · raga auto-identified\nSw: S R2\n");
  });
});

const tone = (freq: number, rate: number, peak = 0.9, n = 2048) => Float32Array.from({ length: n }, (_, i) => peak * Math.sin((2 * Math.PI * freq * i) / rate));

describe("voice tuner", () => {
  const sa = 261.63;
  it("reads swara, cents, colour and needle from 0.9-peak tones", () => {
    const cases: [number, string, number, string | null][] = [
      [sa, "S", 0, "#22c55e"],
      [sa * 2 ** (8 / 1200), "S", 8, "#22c55e"],
      [sa * 2 ** (20 / 1200), "S", 20, "#eab308"],
      [sa * 2 ** (30 / 1200), "S", 30, null],
      [sa * 3, "P˙", 2, "#22c55e"],
      [sa * 2 ** (-5 / 12), "P.", 0, "#22c55e"],
    ];
    for (const rate of [48000, 16000]) {
      for (const [freq, swara, cents, colour] of cases) {
        const f = autocorrelationPitch(tone(freq, rate), rate);
        const reading = tunerReading(f, sa);
        expect(reading.swara, `${freq} @ ${rate}`).toBe(swara);
        expect(Math.abs(reading.cents - cents), `${freq} @ ${rate}: ${reading.cents}`).toBeLessThanOrEqual(1);
        if (Math.abs(Math.abs(cents) - 8) > 1 && Math.abs(Math.abs(cents) - 25) > 1) expect(reading.colour).toBe(colour);
      }
    }
    expect(tunerReading(sa, sa)).toEqual({ swara: "S", cents: 0, colour: "#22c55e", needle: 50, centsText: "0¢" });
    expect(tunerReading(sa * 2 ** (-7 / 1200), sa)).toMatchObject({ cents: -7, centsText: "-7¢", needle: 43 });
    expect(tunerReading(sa * 2 ** (12 / 1200), sa).centsText).toBe("+12¢");
    expect(tunerReading(sa * 4, sa).swara).toBe("S˙˙");
  });

  it("keeps within a cent at lower peaks and refuses quiet frames", () => {
    // Unnormalised sums lean a little sharp as the peak falls; never by a swara.
    const cents = [0.5, 0.3, 0.05].map((peak) => tunerReading(autocorrelationPitch(tone(sa, 48000, peak), 48000), sa));
    expect(cents.map((r) => [r.swara, r.cents])).toEqual([["S", 1], ["S", 2], ["S", 3]]);
    expect(autocorrelationPitch(tone(sa, 48000, 0.013), 48000)).toBe(-1);
    expect(autocorrelationPitch(new Float32Array(2048), 48000)).toBe(-1);
  });

  it("finds the same period as a search over every lag, also where the early end is close", () => {
    // Every lag's sum, the first highest past the fall, refined: what the tuner has always read.
    const everyLag = (frame: Float32Array, rate: number): number => {
      const size = frame.length;
      if (!(Math.sqrt(frame.reduce((p, v) => p + v * v, 0) / size) >= 0.01)) return -1;
      let start = frame.findIndex((v, i) => i < size / 2 && Math.abs(v) < 0.2);
      if (start < 0) start = 0;
      let end = size - 1;
      for (let k = 1; k < size / 2; k++) if (Math.abs(frame[size - k]!) < 0.2 && (end = size - k)) break;
      const n = Math.max(0, end - start);
      const c = Array.from({ length: n }, (_, lag) => {
        let sum = 0;
        for (let i = 0; i < n - lag; i++) sum += frame[start + i]! * frame[start + i + lag]!;
        return sum;
      });
      let d = 0;
      while (d < n - 1 && c[d]! > c[d + 1]!) d++;
      let peak = d;
      for (let lag = d; lag < n; lag++) if (c[lag]! > c[peak]!) peak = lag;
      const [a, b, e] = [c[peak - 1] ?? 0, c[peak] ?? 0, c[peak + 1] ?? 0];
      const k = (a + e - 2 * b) / 2;
      const lag = k !== 0 ? peak - (e - a) / 2 / (2 * k) : peak;
      return lag > 0 ? rate / lag : -1;
    };
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647 - 0.5;
    /** A tone stepping from one pitch to another `at` samples in, with harmonics and noise. */
    const voice = (from: number, to: number, at: number, rate: number, n = 2048, noise = 0.05) => {
      let phase = 0;
      return Float32Array.from({ length: n }, (_, i) => {
        phase += (2 * Math.PI * (i < at ? from : to)) / rate;
        return 0.4 * Math.sin(phase) + 0.25 * Math.sin(2 * phase + 1) + 0.1 * Math.sin(3 * phase) + noise * random();
      });
    };
    const frames: [string, Float32Array, number][] = [
      ["octave up mid-frame", voice(sa, 2 * sa, 1024, 48000), 48000],
      ["fifth, mostly new", voice(sa, 1.5 * sa, 400, 44100), 44100],
      ["low voice", voice(98, 98, 0, 16000), 16000],
      ["steady square", Float32Array.from({ length: 2048 }, (_, i) => (Math.floor(i / 37) % 2 ? 0.7 : -0.7)), 48000],
      ["noise", Float32Array.from({ length: 2048 }, () => 0.6 * random()), 48000],
      ["short frame", voice(sa, sa, 0, 48000, 37), 48000],
      ["two samples", Float32Array.of(0.5, -0.5), 48000],
      ["every sample above the edge", new Float32Array(2048).fill(0.5), 48000],
    ];
    for (let k = 0; k < 40; k++) frames.push([`random ${k}`, voice(80 + 1200 * (random() + 0.5), 80 + 1200 * (random() + 0.5), (k * 97) % 2048, 44100, 2048, 0.5 * (random() + 0.5)), 44100]);
    for (const [label, frame, rate] of frames) expect(autocorrelationPitch(frame, rate), label).toBe(everyLag(frame, rate));
  });

  it("starts at 261.63 Hz for an unusable setting", () => {
    expect([tunerSa(0), tunerSa(-3), tunerSa(Number.NaN), tunerSa("220"), tunerSa(Infinity), tunerSa(220)]).toEqual([261.63, 261.63, 261.63, 261.63, 261.63, 220]);
    expect([settingSa(Infinity), settingSa(-1), settingSa("x"), settingSa(146.8)]).toEqual([0, 0, 0, 146.8]);
  });
});

describe("learn-along arithmetic", () => {
  it("writes clock text", () => {
    expect([clockText(65.37), clockText(0), clockText(600.99), clockText(null), clockText(59.96), clockText(4.3), clockText(0.7)]).toEqual(["1:05.3", "0:00.0", "10:00.9", "–", "0:59.9", "0:04.3", "0:00.7"]);
  });
  it("bounds the region to at least one sample", () => {
    expect(regionBounds(null, null, 32000)).toEqual([0, 32000]);
    expect(regionBounds(0.5, null, 32000)).toEqual([8000, 32000]);
    expect(regionBounds(0.5, 1.25, 32000)).toEqual([8000, 20000]);
    expect(regionBounds(3, null, 32000)).toEqual([31999, 32000]);
    expect(regionBounds(3, 4, 32000)).toEqual([31999, 32000]);
  });
  it("labels the followed swara by class and octave", () => {
    expect(followLabel(0, 200)).toBeNull();
    expect(followLabel(400, 200)).toEqual({ pc: 0, text: "S+" });
    expect(followLabel(hz(-3), SA)).toEqual({ pc: 9, text: "D₂-" });
    expect(followLabel(hz(4), SA)).toEqual({ pc: 4, text: "G₃" });
  });
});

describe("batch names and report", () => {
  it("derives note names from file names", () => {
    const cases: [string, string][] = [
      ["Varnam.mp3", "Varnam"],
      ["a.b.mp3", "a_b"],
      ["காம்போதி.wav", "_"],
      ["  .mp3", "transcription"],
      ["Raga: Todi / take 2!.m4a", "Raga_ Todi _ take 2_"],
      ["noext", "noext"],
    ];
    for (const [file, want] of cases) expect(batchBaseName(file)).toBe(want);
  });
  it("numbers taken names from 2 and remembers its choices", () => {
    const taken = new Set(["varnam.md", "varnam (2).md"]);
    expect(uniqueNoteName("Varnam", taken)).toBe("Varnam (3)");
    expect(uniqueNoteName("Varnam", taken)).toBe("Varnam (4)");
    expect(uniqueNoteName("Kriti", taken)).toBe("Kriti");
    expect(taken.has("kriti.md")).toBe(true);
  });
  it("writes the note and the error report", () => {
    expect(batchNoteText("Varnam", "Varnam.mp3", "\n```carnatic\n```\n")).toBe(
      "# Varnam\n\n> Transcribed from **Varnam.mp3** — best-effort draft, please verify & correct.\n\n```carnatic\n```\n",
    );
    expect(
      batchErrorReport({ when: "2026-01-01T00:00:00.000Z", platform: "UA", vault: "/v", saved: 1, total: 3, failures: [{ file: "a.mp3", msg: "bad" }, { file: "b", msg: "worse" }] }),
    ).toBe(
      "Quorin — batch transcription error report\nwhen: 2026-01-01T00:00:00.000Z\nplatform: UA\nvault: /v\nresult: 1 saved, 2 failed of 3\n\n• a.mp3\n    bad\n• b\n    worse",
    );
  });
});

describe("separated voice read-back", () => {
  it("gives a data: URI's bytes, base64 decoded here and any other form fetched", async () => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    const cases: [string, number[]][] = [
      [`data:audio/wav;base64,${Buffer.from(all).toString("base64")}`, [...all]],
      ["DATA:audio/wav;BASE64,UklGRg==", [82, 73, 70, 70]],
      ["data:;base64,", []],
      ["data:text/plain,RIFF%00", [82, 73, 70, 70, 0]],
    ];
    for (const [uri, bytes] of cases) expect([...new Uint8Array(await dataUriBytes(uri))], uri).toEqual(bytes);
  });
});
