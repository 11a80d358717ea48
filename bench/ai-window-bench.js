// The AI panel inside the real window, run by bench/ai-window-bench.sh through the shell's
// QUORIN_BENCH hook: the body of an async function returning {figures}. It opens benchArgs.folder
// (whose settings reach the fake Ollama server), sends benchArgs.rounds chat messages and gives the
// wall-clock time (Date.now) of the paint after each reply's first piece reached its bubble, then unlocks the
// folder's five stored keys five times, from the dialog's OK to the key shown ready.
const figures = {};
const main = await import("/assets/main.js");
const waitFor = async (test, timeoutMs = 30000) => {
  const end = performance.now() + timeoutMs;
  while (!test()) {
    if (performance.now() > end) throw new Error(`timed out waiting for ${test}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
};
const afterPaint = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));
/** Resolves with the wall-clock time of the paint after `test` first holds, and notes when it did. */
const whenPane = (pane, test, noted = []) =>
  new Promise((resolve, reject) => {
    const seen = new MutationObserver(() => {
      if (!test()) return;
      seen.disconnect();
      noted.push(Date.now());
      afterPaint(() => resolve(Date.now()));
    });
    seen.observe(pane, { childList: true, characterData: true, subtree: true });
    setTimeout(() => reject(new Error(`the panel did not change as awaited: ${pane.textContent.slice(-300)}`)), 30000);
  });

await main.folderBrowser.openFolder(benchArgs.folder);
document.getElementById("sidebar").classList.remove("collapsed");
document.querySelector('.side-tab[data-tab="ai"]').click();
const pane = document.getElementById("pane-ai");

const paints = [];
const arrivals = [];
for (let i = 0; i < benchArgs.rounds; i += 1) {
  const shown = whenPane(pane, () => {
    const bubble = [...pane.querySelectorAll(".ai-bot")].at(-1);
    return bubble !== undefined && bubble.textContent !== "…";
  }, arrivals);
  const field = pane.querySelector("textarea");
  field.value = `question ${i}`;
  field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  paints.push(await shown);
  await waitFor(() => !pane.querySelector(".ai-send").disabled);
}
figures["ai-first-paint-wall-ms"] = paints.map((t) => t.toFixed(1)).join(",");
figures["ai-first-shown-wall-ms"] = arrivals.map((t) => t.toFixed(1)).join(",");

const unlocks = [];
for (let i = 0; i < 5; i += 1) {
  // A refresh of the file list locks the keys again.
  await main.folderBrowser.refreshFiles();
  await waitFor(() => pane.querySelector(".ai-key span")?.textContent === "🔒 key locked");
  pane.querySelector(".ai-key-btn").click();
  await waitFor(() => document.querySelector(".pass-back .pass-in"));
  document.querySelector(".pass-back .pass-in").value = benchArgs.passphrase;
  const ready = whenPane(pane, () => pane.querySelector(".ai-key span")?.textContent === "🔓 key ready");
  const okAt = Date.now();
  document.querySelector(".pass-back .pass-ok").click();
  unlocks.push((await ready) - okAt);
}
figures["ai-unlock-five-keys-ms"] = unlocks.map((t) => t.toFixed(1)).join(",");
return JSON.stringify({ figures });
