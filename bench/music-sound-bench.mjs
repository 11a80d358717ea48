// The music plugin's sound and analysis in headless Chromium on the real native commands (through
// quorin-bridge), and the analysis in Node:
// - a 3-minute notation block (480 swaras at 160 bpm, percussion on) rendered to its WAV, per
//   instrument, as a multiple of real time (goal: 20×); the WAV is not sent, so only the render counts;
// - the play button to play_audio queued for 8 swaras (goal: under 150 ms), 32 swaras and 3 minutes
//   (bench/music-play-bench.js, which bench/window-music-bench.sh also runs in the real window);
// - 60 s of 44.1 kHz mono resampled to 16 kHz and pitch-tracked (goal: under 1.5 s), the tonic and
//   the tempo of the same recording.
// Usage: node bench/music-sound-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { readFile } from "node:fs/promises";
import { loadavg } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";
import { app, preparePageBench, repo } from "./page-setup.mjs";

const { build } = createRequire(join(app, "package.json"))("esbuild");

const { openBrowser, startBridge } = await preparePageBench();
const INSTRUMENTS = ["veena", "violin", "flute", "harmonium", "sine"];

const bridge = await startBridge();
const browser = await openBrowser();
const page = browser.page;
try {
  await page.goto(bridge.url);
  await page.waitForSelector("body[data-ready=true]");

  console.log("3-minute block with percussion to its WAV (44.1 kHz), goal 20× real time:");
  for (const instrument of INSTRUMENTS) {
    const { seconds, length } = await page.evaluate(async (name) => {
      const { music } = await import("/assets/main.js");
      music.setCurrentSettings({ ...music.currentSettings, instrument: name });
      const swaras = ["S", "R", "G", "P", "D", "S+", "D", "P"];
      const rows = Array.from({ length: 60 }, () => `${swaras.join(" ")} ||`).join("\n");
      const score = music.parseScore(`raga: Mohanam\ntala: Adi\ntempo: 160\npercussion: on\n${rows}`);
      const play = music.soundCommands.play;
      let rendered = 0;
      music.soundCommands.play = async (bytes) => (rendered = bytes.length);
      try {
        const start = performance.now();
        await music.playScore(score);
        const seconds = (performance.now() - start) / 1000;
        music.stopPlayback();
        return { seconds, length: rendered };
      } finally {
        music.soundCommands.play = play;
      }
    }, instrument);
    const audio = (length - 44) / 2 / 44100;
    console.log(`  ${instrument.padEnd(10)} ${seconds.toFixed(2)} s for ${audio.toFixed(1)} s of audio: ${(audio / seconds).toFixed(1)}× real time`);
  }
  await page.evaluate(async () => (await import("/assets/main.js")).music.setCurrentSettings({ ...(await import("/assets/main.js")).music.currentSettings, instrument: "veena" }));

  console.log("play button to play_audio queued (Chromium, bridge transport: the WAV as JSON numbers), goal under 150 ms for 8 swaras:");
  const body = await readFile(join(repo, "bench/music-play-bench.js"), "utf8");
  const { figures } = JSON.parse(await page.evaluate(`(async () => { ${body} })()`));
  for (const [name, value] of Object.entries(figures)) console.log(`  ${name}: ${value}`);

  console.log("60 s of 44.1 kHz mono (drone and melody), Chromium:");
  const analysis = await page.evaluate(async () => {
    const { music } = await import("/assets/main.js");
    const rate = 44100;
    const samples = new Float32Array(60 * rate);
    const sa = 146.83;
    const notes = [0, 2, 4, 7, 9, 12, 9, 7, 4, 2];
    let phase = 0;
    let drone = 0;
    for (let i = 0; i < samples.length; i++) {
      const t = i / rate;
      const semi = notes[Math.floor(t / 0.48) % notes.length];
      phase += (2 * Math.PI * sa * 2 ** (semi / 12)) / rate;
      drone += (2 * Math.PI * sa) / rate;
      samples[i] = 0.3 * Math.sin(phase) + 0.1 * Math.sin(2 * phase) + 0.08 * Math.sin(drone) + 0.05 * Math.sin(1.5 * drone);
    }
    const t0 = performance.now();
    const at16k = await music.resampleMono16k(samples, rate);
    const t1 = performance.now();
    const track = music.trackPitch(at16k, 16000);
    const t2 = performance.now();
    const tonic = music.estimateTonic(at16k, 16000);
    const t3 = performance.now();
    const tempo = music.estimateTempo(at16k, 16000);
    const t4 = performance.now();
    return { resample: t1 - t0, track: t2 - t1, tonic: t3 - t2, tempo: t4 - t3, frames: track.f0.length, tonicHz: tonic, bpm: tempo };
  });
  console.log(`  resample ${analysis.resample.toFixed(0)} ms + trackPitch ${analysis.track.toFixed(0)} ms = ${(analysis.resample + analysis.track).toFixed(0)} ms (${analysis.frames} frames), goal under 1500 ms`);
  console.log(`  estimateTonic ${analysis.tonic.toFixed(0)} ms (${analysis.tonicHz.toFixed(2)} Hz), estimateTempo ${analysis.tempo.toFixed(0)} ms (${analysis.bpm} bpm)`);
} finally {
  await browser.close();
  await bridge.stop();
}

// The same analysis in Node, on 60 s generated at 16 kHz.
const bundle = join(app, "dist", "bench-pitch.mjs");
await build({ entryPoints: [join(app, "src/plugins/carnatic/analysis/pitch.ts")], bundle: true, format: "esm", outfile: bundle, logLevel: "warning" });
const pitch = await import(bundle);
const rate = 16000;
const samples = new Float32Array(60 * rate);
let phase = 0;
for (let i = 0; i < samples.length; i++) {
  const semi = [0, 2, 4, 7, 9, 12][Math.floor(i / rate / 0.48) % 6];
  phase += (2 * Math.PI * 146.83 * 2 ** (semi / 12)) / rate;
  samples[i] = 0.3 * Math.sin(phase) + 0.1 * Math.sin(2 * phase);
}
const time = (fn) => {
  const start = performance.now();
  fn();
  return (performance.now() - start).toFixed(0);
};
console.log(`Node, 60 s at 16 kHz: trackPitch ${time(() => pitch.trackPitch(samples, rate))} ms, estimateTonic ${time(() => pitch.estimateTonic(samples, rate))} ms, estimateTempo ${time(() => pitch.estimateTempo(samples, rate))} ms`);
console.log(`load average while measuring: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
