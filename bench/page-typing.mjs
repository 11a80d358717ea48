// Timing keystrokes to the next paint in the page, shared by the browser benchmarks, and the long
// generated note they type into.

export const FRAME_MS = 1000 / 60;

/** Chromium's flags that stop pacing frames to a display's vsync: a frame starts as soon as one is needed. */
export const UNPACED_FLAGS = ["--disable-gpu-vsync", "--disable-frame-rate-limit"];

/** `count` lines of mixed Markdown with multi-byte text and one broken anchor per section. */
export function longNote(count) {
  const lines = [];
  for (let s = 0; lines.length < count; s++) {
    lines.push(`## Section ${s} — café ö 😀`, "");
    // The first anchor is the heading's own slug, so each section holds exactly one problem.
    lines.push(`Paragraph with **bold**, *emphasis*, \`code\` and [a link](#section-${s}-café-ö) or [a dead one](#gone-${s}).`);
    lines.push("- item one", "- item two with $x^2$", "");
    lines.push("```js", `const s${s} = ${s};`, "```", "");
    lines.push("| a | b |", "|---|---|", `| ${s} | ö |`, "");
  }
  return lines.slice(0, count).join("\n") + "\n";
}

export function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: percentile(sorted, 50), p95: percentile(sorted, 95), max: sorted.at(-1) };
}

// With frames paced to a display, part of every keystroke's latency is the wait for the next
// frame: a bare <textarea> on the same page, timed the same way, shows that floor.

/** Types `count` keys into the focused element; each marks its event time and the next frame. */
export async function keystrokesToPaint(page, count) {
  await page.evaluate(() => {
    window.__paints = [];
    if (window.__paintProbe) return;
    window.__paintProbe = true;
    window.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        window.__lastKeyDown = start;
        performance.mark("quorin:key", { startTime: start });
        requestAnimationFrame(() =>
          setTimeout(() => {
            const end = performance.now();
            performance.measure("quorin:key-to-paint", { start, end });
            window.__paints.push(end - start);
          }, 0),
        );
      },
      true,
    );
  });
  for (let i = 0; i < count; i++) {
    // The wait below polls once per frame, so without a pause of random length every key would
    // arrive just after a frame and wait a whole interval for the next one; typed keys fall anywhere.
    await new Promise((resolve) => setTimeout(resolve, Math.random() * FRAME_MS));
    await page.keyboard.press(i % 40 === 39 ? "Enter" : "KeyA");
    await page.waitForFunction((n) => window.__paints.length >= n, i + 1);
  }
  return summary(await page.evaluate(() => window.__paints));
}


// Where a keystroke's main-thread time goes: a trace of the renderer's main thread over the keys,
// each event's own thread time (without the events nested in it), summed by kind.
const KINDS = {
  script: ["FunctionCall", "EventDispatch", "TimerFire", "FireAnimationFrame", "FireIdleCallback", "RunMicrotasks", "EvaluateScript", "MinorGC", "MajorGC", "V8.Execute"],
  style: ["UpdateLayoutTree", "ParseAuthorStyleSheet"],
  layout: ["Layout"],
  paint: ["PrePaint", "Paint", "Layerize", "Commit", "UpdateLayer"],
};

function mainThreadTotals(events) {
  const dispatch = events.find((e) => e.name === "EventDispatch");
  const main = events
    .filter((e) => e.ph === "X" && e.tdur !== undefined && e.pid === dispatch?.pid && e.tid === dispatch?.tid)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  const totals = { all: 0, script: 0, style: 0, layout: 0, paint: 0, other: 0, frames: 0 };
  const kindOf = (name) => Object.keys(KINDS).find((k) => KINDS[k].includes(name) || (k === "script" && name.startsWith("V8."))) ?? "other";
  const open = [];
  for (const event of main) {
    while (open.length && open.at(-1).ts + open.at(-1).dur <= event.ts) open.pop();
    const parent = open.at(-1);
    event.self = event.tdur;
    if (parent) parent.self -= event.tdur;
    else totals.all += event.tdur;
    open.push(event);
  }
  for (const event of main) totals[kindOf(event.name)] += event.self;
  // One layerization step per frame that the main thread produced.
  totals.frames = events.filter((e) => e.name === "Layerize" && e.ph === "X" && e.pid === dispatch?.pid && e.tid === dispatch?.tid).length;
  return totals;
}

/** Types `count` keys as `keystrokesToPaint` does under a trace; main-thread milliseconds per key by kind, and frames per key. */
export async function mainThreadPerKey(page, count) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", (e) => events.push(...e.value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", { categories: "devtools.timeline", transferMode: "ReportEvents" });
  await keystrokesToPaint(page, count);
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  const totals = mainThreadTotals(events);
  return Object.fromEntries(Object.entries(totals).map(([k, v]) => [k, k === "frames" ? v / count : v / 1000 / count]));
}
