// How the page's first script (boot.ts, a classic script of its own) hands the start-up note to the
// page's modules: the path it asked for, and the note's text read ahead while the modules load, as
// promises on the window under one name each.
const KEY = "__quorinPendingOpen";
const READ_KEY = "__quorinPendingRead";

/** The start-up note's text as read ahead, or null when it could not be (a protected note). */
interface ReadAhead {
  path: string;
  text: Promise<string | null>;
}

type BootWindow = Window & { [KEY]?: Promise<string | null>; [READ_KEY]?: ReadAhead };

export function publishPendingOpen(win: Window, pending: Promise<string | null>): void {
  (win as BootWindow)[KEY] = pending;
}

/** The first script's answer; no note when the page was loaded without that script. */
export function publishedPendingOpen(win: Window): Promise<string | null> {
  return (win as BootWindow)[KEY] ?? Promise.resolve(null);
}

export function publishReadAhead(win: Window, path: string, text: Promise<string | null>): void {
  (win as BootWindow)[READ_KEY] = { path, text };
}

/**
 * The text read ahead, for the first note the page reads and only when that is the note read
 * ahead; null otherwise, and then the note is read as usual.
 */
export async function takeReadAhead(win: Window, path: string): Promise<string | null> {
  const ahead = (win as BootWindow)[READ_KEY];
  if (ahead === undefined) return null;
  delete (win as BootWindow)[READ_KEY];
  return ahead.path === path ? ahead.text : null;
}
