// The repertoire's opening measured inside a page (Chromium through the bridge, or the real window
// through the shell's QUORIN_BENCH hook): the body of an async function with `benchArgs.folder`, a
// folder of notes with notation blocks, returning the JSON text of {figures: {name: value}}. The
// clock runs from the command to the drawn list: one load_document per note, then the grouping.
const main = await import("/assets/main.js");
const { music } = main;
const figures = {};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
await main.folderBrowser.openFolder(benchArgs.folder);
const notes = main.folderBrowser.getFiles().length;
const times = [];
for (let run = 0; run < 5; run++) {
  const start = performance.now();
  await music.openRepertoire();
  const rows = document.querySelectorAll(".rp-open").length;
  times.push(performance.now() - start);
  document.querySelector('[id="rp-close"]').click();
  if (rows !== notes) throw new Error(`${rows} rows for ${notes} notes`);
}
figures[`repertoire-open-ms ${notes} notes`] = `${median(times).toFixed(0)} (median of ${times.length})`;
return JSON.stringify({ figures });
