// Typing into a long note, measured inside the real window through the shell's QUORIN_BENCH hook:
// the body of an async function with `benchArgs.note`, the note's path, returning the JSON text
// of {figures: {name: value}}. Opens the note, jumps to its last line (the editor parses the whole
// note to draw it), then types keys in the middle of the note and at its end as the editor's input
// handling hands them on (a transaction marked as typed input). For each key: the editor's own
// update, and the time until the next frame has been drawn; median, p95 and slowest over the keys.
const main = await import("/assets/main.js");
const figures = {};
const KEYS = 200;
const FRAME_MS = 1000 / 60;
const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const describe = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${percentile(sorted, 50).toFixed(1)} p95 ${percentile(sorted, 95).toFixed(1)} max ${sorted.at(-1).toFixed(1)}`;
};

await main.openPath(benchArgs.note);
const view = main.mainEditorView();
await nextPaint();
const lines = view.state.doc.lines;
let start = performance.now();
main.goToLine(lines);
await nextPaint();
figures["far-jump-ms to the last line"] = (performance.now() - start).toFixed(1);

for (const [where, line] of [["middle", Math.floor(lines / 2)], ["end", view.state.doc.lines]]) {
  main.goToLine(line);
  await nextPaint();
  await pause(500);
  const update = [];
  const painted = [];
  for (let i = 0; i < KEYS; i++) {
    // Keys fall anywhere within a frame, as typed keys do.
    await pause(Math.random() * FRAME_MS);
    start = performance.now();
    view.dispatch({ ...view.state.replaceSelection(i % 40 === 39 ? "\n" : "a"), userEvent: "input.type", scrollIntoView: true });
    update.push(performance.now() - start);
    await nextPaint();
    painted.push(performance.now() - start);
  }
  figures[`key-update-ms ${where}`] = describe(update);
  figures[`key-to-paint-ms ${where}`] = describe(painted);
}
return JSON.stringify({ figures });
