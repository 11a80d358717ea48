// The live tala metronome: clicks scheduled on a real-time audio context a little ahead of time,
// with an optional callback per beat for the practice room's display.
import { scheduleAhead } from "./look-ahead";
import { clickStroke, percussionPitch, renderStroke } from "./rhythm";

export type BeatCallback = (position: number, isSam: boolean, isAngaStart: boolean) => void;

const LOOK_AHEAD = 1;
const WAKE_MS = 200;

function realtimeContext(): AudioContext | null {
  const Ctor = globalThis.AudioContext ?? (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
  return Ctor ? new Ctor() : null;
}

/** Starts the clicks; the result stops them (and closes the context). */
export function startLiveMetronome(angas: readonly number[], bpm?: number | null, onBeat?: BeatCallback | null, saHz?: number | null): () => void {
  const ctx = realtimeContext();
  if (!ctx) return () => {};
  const beat = 60 / Math.min(400, Math.max(20, bpm || 80));
  const cycle = angas.reduce((a, b) => a + b, 0) || 8;
  const angaStarts = new Set<number>([0]);
  let sum = 0;
  for (const anga of angas) angaStarts.add((sum += anga));
  const pitch = percussionPitch(saHz);
  const clicks = [0, 1, 2].map((level) => {
    const { stroke, gain } = clickStroke(level);
    const samples = renderStroke(ctx.sampleRate, stroke, pitch, 0.9 * gain, 3 + level);
    const buffer = ctx.createBuffer(1, samples.length, ctx.sampleRate);
    buffer.copyToChannel(samples, 0);
    return buffer;
  });

  let stopped = false;
  let count = 0;
  const pending = new Set<ReturnType<typeof setTimeout>>();
  const stopClicks = scheduleAhead(ctx, ctx.currentTime + 0.15, LOOK_AHEAD, WAKE_MS, (at) => {
    const position = count % cycle;
    const level = position === 0 ? 2 : angaStarts.has(position) ? 1 : 0;
    const source = new AudioBufferSourceNode(ctx, { buffer: clicks[level]! });
    source.connect(ctx.destination);
    source.start(at);
    if (onBeat) {
      const timer = setTimeout(() => {
        pending.delete(timer);
        if (!stopped) onBeat(position, position === 0, angaStarts.has(position));
      }, Math.max(0, (at - ctx.currentTime) * 1000));
      pending.add(timer);
    }
    count++;
    return at + beat;
  });
  return () => {
    if (stopped) return;
    stopped = true;
    stopClicks();
    for (const timer of pending) clearTimeout(timer);
    pending.clear();
  };
}
