// Work the eye needs no sooner than a frame later is kept off a keystroke's way to the screen: it
// runs once the frame showing the keystroke has been painted.

/**
 * Returns a request for `work`: each request runs it once, just after the next frame is painted,
 * and requests made before then share that one run. Without frames (a test's page) it runs on the
 * next turn of the event loop.
 */
export function coalescedAfterPaint(work: () => void): () => void {
  let requested = false;
  const run = () => {
    requested = false;
    work();
  };
  return () => {
    if (requested) return;
    requested = true;
    runAfterPaint(run);
  };
}

/**
 * Settles just after the next frame is painted; on the next turn of the event loop where there are
 * no frames, or none to expect soon (a hidden page draws none until it is shown again).
 */
export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => runAfterPaint(resolve));
}

function runAfterPaint(work: () => void): void {
  const framesComing = typeof requestAnimationFrame === "function" && globalThis.document?.visibilityState !== "hidden";
  // A task queued from inside the frame's callbacks runs once that frame is done.
  if (framesComing) requestAnimationFrame(() => setTimeout(work, 0));
  else setTimeout(work, 0);
}
