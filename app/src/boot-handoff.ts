// How the page's first script (boot.ts, a classic script of its own) hands the start-up note it
// asked for to the page's modules: a promise on the window, under one name.
const KEY = "__quorinPendingOpen";

type BootWindow = Window & { [KEY]?: Promise<string | null> };

export function publishPendingOpen(win: Window, pending: Promise<string | null>): void {
  (win as BootWindow)[KEY] = pending;
}

/** The first script's answer; no note when the page was loaded without that script. */
export function publishedPendingOpen(win: Window): Promise<string | null> {
  return (win as BootWindow)[KEY] ?? Promise.resolve(null);
}
