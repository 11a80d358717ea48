// Sound on a real-time context scheduled a little ahead of time: a timer wakes every so often and
// queues whatever falls due within the look-ahead, so a late timer never makes a gap.

/** Queues steps on `ctx` from `first` on: `queue(at)` schedules the step at `at` and answers when the
 *  next one is due. Runs until the result is called, which also closes the context. */
export function scheduleAhead(ctx: AudioContext, first: number, ahead: number, wakeMs: number, queue: (at: number) => number): () => void {
  let stopped = false;
  let next = first;
  const wake = () => {
    if (stopped) return;
    while (next < ctx.currentTime + ahead) next = queue(next);
  };
  wake();
  const interval = setInterval(wake, wakeMs);
  return () => {
    if (stopped) return;
    stopped = true;
    clearInterval(interval);
    ctx.close().catch(() => undefined);
  };
}
