// The page's first script: a classic script at the top of the head, so the engine runs it as soon
// as it arrives, before the style sheet and the page's modules are fetched (a module script would
// wait for both). It asks for the note named on the command line, whose reply is then on the way
// while the rest of the page loads, and once the document has been parsed, for that note's text,
// which arrives while the modules are still fetched and compiled (a megabyte arriving earlier
// would hold up the parser). main.ts takes the answers over and opens the note once the page is
// wired. A failure counts as no note, or as no text read ahead. Before all that, while no style
// applies yet, it narrows the page's font stacks to the families installed (font-stacks.ts).
import { publishPendingOpen, publishReadAhead } from "./platform/boot-handoff";
import { sendBeforeConnection } from "./platform/first-call";
import { narrowFontStacks, type FontQuery } from "./platform/font-stacks";

/** The style sheet's font stacks by custom property, put here by the build; none in tests. */
declare const QUORIN_FONT_STACKS: Record<string, string> | undefined;

/** The note's text when it is a plain note (a protected one asks for its password first). */
async function readAhead(path: string): Promise<string | null> {
  const [isProtected, text] = await Promise.all([
    sendBeforeConnection("note_is_protected", { path }),
    sendBeforeConnection("load_document", { path }),
  ]);
  return isProtected === false && typeof text === "string" ? text : null;
}

narrowFontStacks(
  document.documentElement,
  typeof QUORIN_FONT_STACKS === "object" ? QUORIN_FONT_STACKS : {},
  (window as Window & { __quorinFonts?: FontQuery }).__quorinFonts,
);

// A mark for the launch's time line: when the page's first call leaves.
performance.mark("first-call");
const pending = sendBeforeConnection("take_pending_open").then(
  (path) => (typeof path === "string" ? path : null),
  () => null,
);
publishPendingOpen(window, pending);
document.addEventListener(
  "readystatechange",
  () =>
    void pending.then((path) => {
      if (path !== null && !path.startsWith("vault:")) {
        publishReadAhead(window, path, readAhead(path).catch(() => null));
      }
    }),
  { once: true },
);
