// Play button to sound queued, measured inside a page (Chromium through the bridge, or the real
// window through the shell's QUORIN_BENCH hook): the body of an async function returning the JSON
// text of {figures: {name: value}}. It calls what the block's play button calls (playScore with
// the block's score) and stops the clock when the native side has queued play_audio. The lead-in
// is silence at the start of the WAV, so it is not part of the wait.
const { music } = await import("/assets/main.js");
const figures = {};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const MOHANAM = ["S", "R", "G", "P", "D", "S+", "D", "P", "G", "R"];
const blockText = (swaras, tempo) => {
  const cells = Array.from({ length: swaras }, (_, i) => MOHANAM[i % MOHANAM.length]);
  const rows = [];
  for (let i = 0; i < cells.length; i += 8) rows.push(`${cells.slice(i, i + 8).join(" ")} ||`);
  return `raga: Mohanam\ntala: Adi\ntempo: ${tempo}\n${rows.join("\n")}`;
};

const play = music.soundCommands.play;
let queued = null;
music.soundCommands.play = (bytes) => {
  const sent = play(bytes);
  sent.then(() => queued?.(performance.now()));
  return sent;
};
try {
  for (const [name, swaras, tempo, runs] of [["one avartana (8 swaras)", 8, 80, 7], ["32 swaras", 32, 80, 5], ["3 minutes (480 swaras)", 480, 160, 2]]) {
    const score = music.parseScore(blockText(swaras, tempo));
    const times = [];
    for (let run = 0; run < runs; run++) {
      const done = new Promise((resolve) => (queued = resolve));
      const start = performance.now();
      await music.playScore(score);
      times.push((await done) - start);
      music.stopPlayback();
    }
    figures[`play-to-queued-ms ${name}`] = `${median(times).toFixed(1)} (median of ${runs})`;
  }
} finally {
  music.soundCommands.play = play;
}
return JSON.stringify({ figures });
