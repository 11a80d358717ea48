// The percussion layer of score playback: the tabla theka of a Hindustani taal that has one, else
// the mridangam over the tala's angas. Each distinct stroke is rendered once per render.
import { normKey, taalByKey, talaByKey } from "../data/lookup";
import type { TaalInfo } from "../data/hindustani";
import { talaAngaCounts } from "../data/talas";
import { isHindustani, srutiHz, type ScoreMeta } from "../notation/score";
import type { RenderJob } from "./offline";
import { mridangamStrokes, parseTablaBols, percussionPitch, renderStroke, type MridangamStroke } from "./rhythm";

const REQUEST_WORDS = new Set(["on", "mridangam", "tabla", "yes", "1"]);

/** Whether the block's header asks for percussion (the word only switches it on). */
export function percussionRequested(meta: ScoreMeta): boolean {
  return REQUEST_WORDS.has((meta.percussion ?? "").trim().toLowerCase());
}

interface Layer {
  ctx: BaseAudioContext;
  out: AudioNode;
  rate: number;
  buffers: Map<string, AudioBuffer>;
}

function layer(ctx: BaseAudioContext, gain: number): Layer {
  const out = new GainNode(ctx, { gain });
  out.connect(ctx.destination);
  return { ctx, out, rate: ctx.sampleRate, buffers: new Map() };
}

/** A job that plays the stroke rendered under `key` (rendering it on first use) at `at`. */
function strokeJob(l: Layer, key: string, at: number, render: () => Float32Array<ArrayBuffer>): RenderJob {
  return {
    at,
    run() {
      let buffer = l.buffers.get(key);
      if (!buffer) {
        const samples = render();
        buffer = l.ctx.createBuffer(1, samples.length, l.rate);
        buffer.copyToChannel(samples, 0);
        l.buffers.set(key, buffer);
      }
      const source = new AudioBufferSourceNode(l.ctx, { buffer });
      source.connect(l.out);
      source.start(at);
    },
  };
}

/** The beats' start times from `start` while they begin before end − 0.15 s. */
function beatTimes(secondsPerBeat: number, start: number, end: number): number[] {
  const times: number[] = [];
  for (let n = 0; start + n * secondsPerBeat < end - 0.15; n++) times.push(start + n * secondsPerBeat);
  return times;
}

/** Khali flags of each matra of the theka. */
export function khaliFlags(taal: TaalInfo): boolean[] {
  const vibhags = taal.vibhags.length > 0 ? taal.vibhags : [taal.theka.length];
  return vibhags.flatMap((size, i) => Array.from({ length: size }, () => taal.marks[i] === "0"));
}

function thekaJobs(l: Layer, taal: TaalInfo, basePitch: number, times: number[], secondsPerBeat: number): RenderJob[] {
  const khali = khaliFlags(taal);
  const jobs: RenderJob[] = [];
  times.forEach((beatAt, n) => {
    const matra = n % taal.theka.length;
    const bol = taal.theka[matra]!;
    const strokes = parseTablaBols(bol, khali[matra] ?? false);
    const share = secondsPerBeat / Math.max(1, strokes.length);
    strokes.forEach((stroke, i) => {
      if (stroke === null) return;
      const key = `${bol}|${khali[matra] ?? false}|${i}`;
      jobs.push(strokeJob(l, key, beatAt + i * share, () => renderStroke(l.rate, stroke, basePitch, 0.8, 17)));
    });
  });
  return jobs;
}

/** The mridangam stroke and level of beat position b of a cycle with the given anga starts. */
export function mridangamBeat(b: number, angaStarts: ReadonlySet<number>): [MridangamStroke, number] {
  if (b === 0) return ["dheem", 0.9];
  if (angaStarts.has(b)) return ["nam", 0.75];
  return b % 2 === 1 ? ["ta", 0.5] : ["dhin", 0.6];
}

function mridangamJobs(l: Layer, angas: readonly number[], basePitch: number, times: number[], secondsPerBeat: number): RenderJob[] {
  const cycle = angas.reduce((a, b) => a + b, 0);
  const starts = new Set<number>();
  let sum = 0;
  for (const anga of angas) starts.add((sum += anga) % cycle);
  const play = (stroke: MridangamStroke, level: number, at: number) =>
    strokeJob(l, `${stroke}|${level}`, at, () => renderStroke(l.rate, mridangamStrokes[stroke], basePitch, level, 11));
  return times.flatMap((at, n) => {
    const [stroke, level] = mridangamBeat(n % cycle, starts);
    const jobs = [play(stroke, level, at)];
    if (secondsPerBeat >= 0.4) jobs.push(play("ki", 0.32, at + secondsPerBeat / 2));
    return jobs;
  });
}

/** The layer's jobs from `start` to `end` on the context (straight to its destination). */
export function percussionJobs(ctx: BaseAudioContext, meta: ScoreMeta, secondsPerBeat: number, start: number, end: number): RenderJob[] {
  const basePitch = percussionPitch(srutiHz(meta));
  const times = beatTimes(secondsPerBeat, start, end);
  const key = normKey(meta.tala ?? "");
  const taal = isHindustani(meta) ? taalByKey.get(key) : undefined;
  if (taal && taal.theka.length > 0) return thekaJobs(layer(ctx, 0.5), taal, basePitch, times, secondsPerBeat);
  const angas = talaAngaCounts(talaByKey.get(key));
  return mridangamJobs(layer(ctx, 0.45), angas.length > 0 ? angas : [4, 2, 2], basePitch, times, secondsPerBeat);
}
