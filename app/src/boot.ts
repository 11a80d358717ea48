// The page's first script: a classic script at the top of the head, so the engine runs it as soon
// as it arrives, before the style sheet and the page's modules are fetched (a module script would
// wait for both). It asks for the note named on the command line, whose reply is then on the way
// while the rest of the page loads; main.ts takes the answer over and opens the note once the page
// is wired. A failure counts as no note.
import { publishPendingOpen } from "./boot-handoff";
import { sendBeforeConnection } from "./platform/first-call";

// A mark for the launch's time line: when the page's first call leaves.
performance.mark("first-call");
publishPendingOpen(
  window,
  sendBeforeConnection("take_pending_open").then(
    (path) => (typeof path === "string" ? path : null),
    () => null,
  ),
);
