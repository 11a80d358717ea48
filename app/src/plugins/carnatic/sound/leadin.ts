// The page-wide lead-in clock. The output device takes a moment to wake after a silence, so a
// sound sent to a cold output starts with a longer stretch of silence than one sent while (or
// shortly after) the plugin's last sound plays. Every tool that sends sound marks how long it
// expects it to last.

const COLD_LEAD_IN = 2.3;
const WARM_LEAD_IN = 0.35;
const WARM_WINDOW = 6;

/** Seconds on the page's clock, which starts when the page loads. */
const now = () => performance.now() / 1000;

// The clock starts at load, and so does the warm window: a sound in the page's first seconds gets
// the short lead-in.
let audioBusyUntil = 0;

export function leadInSeconds(): number {
  return now() < audioBusyUntil + WARM_WINDOW ? WARM_LEAD_IN : COLD_LEAD_IN;
}

/** The plugin expects its sound to play for the next `seconds`. */
export function markAudioBusy(seconds: number): void {
  audioBusyUntil = now() + seconds;
}

/** A stop ends the expected sound now; the output stays warm for the warm window. */
export function clearAudioBusy(): void {
  const t = now();
  if (audioBusyUntil > t) audioBusyUntil = t;
}

/** The clock's value, so that a sender whose sound never went out can put it back. */
export function audioBusyMark(): number {
  return audioBusyUntil;
}

export function restoreAudioBusy(mark: number): void {
  audioBusyUntil = mark;
}
