// The page's first script. The note named on the command line is asked for here, before the
// editor and the rest of the page are fetched and evaluated, so its reply is on the way while
// they are; start() in main.ts opens it once the page is wired. A failure counts as no note.
import { invoke } from "./platform/ipc";

// A mark for the launch's time line: when the page's first call leaves.
performance.mark("first-call");
export const pendingOpen: Promise<string | null> = invoke<string | null>("take_pending_open").catch(() => null);
