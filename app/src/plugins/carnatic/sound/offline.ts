// Offline rendering with the page's audio engine. Notes are put on the graph shortly before they
// sound rather than all at once: a graph holding every note of a long block from the start costs
// the engine time on every render quantum, and the physical models are computed only as needed.

/** Something to put on the graph at (or shortly before) `at` seconds. */
export interface RenderJob {
  at: number;
  run(): void;
}

const WINDOW = 2;
const MARGIN = 0.1;

type OfflineCtor = typeof OfflineAudioContext;

export function offlineAudioContextClass(): OfflineCtor | null {
  return globalThis.OfflineAudioContext ?? (globalThis as { webkitOfflineAudioContext?: OfflineCtor }).webkitOfflineAudioContext ?? null;
}

/** Renders the context, running each job in the window before its time. A job that throws
 *  fails the render (after the engine has finished: it must never be left suspended). */
export async function renderScheduled(ctx: OfflineAudioContext, jobs: readonly RenderJob[]): Promise<AudioBuffer> {
  const sorted = [...jobs].sort((a, b) => a.at - b.at);
  let next = 0;
  const failures: unknown[] = [];
  const runUntil = (t: number) => {
    try {
      while (failures.length === 0 && next < sorted.length && sorted[next]!.at < t) sorted[next++]!.run();
    } catch (error) {
      failures.push(error);
    }
  };
  runUntil(WINDOW + MARGIN);
  if (failures.length > 0) throw failures[0];
  const duration = ctx.length / ctx.sampleRate;
  for (let t = WINDOW; t < duration; t += WINDOW) {
    const until = t + WINDOW + MARGIN;
    void ctx.suspend(t).then(() => {
      runUntil(until);
      return ctx.resume();
    });
  }
  const rendered = await ctx.startRendering();
  if (failures.length > 0) throw failures[0];
  return rendered;
}
