// The drone and typesetting tools, in Node and in headless Chromium on the real native commands
// (through quorin-bridge):
// - the build's generator of the built-in drone file (Node);
// - 60 s of synth drone rendered offline, plucks included (goal: 20× real time);
// - the shruti box's Start to its first copy queued on a warm output: the built-in loop after its
//   first load (goal: under 100 ms), and the 180 s synth loop split into plucks, render, encoding and
//   the hand-over to play_audio;
// - the typeset picture of a 100-row block with lyrics and staff (goal: under 100 ms) and its PNG.
// Usage: node bench/music-tools-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { join } from "node:path";
import { createRequire } from "node:module";
import { app, preparePageBench } from "./page-setup.mjs";

const { build } = createRequire(join(app, "package.json"))("esbuild");

const generator = await build({
  stdin: { contents: 'export { builtInDroneWav } from "./src/plugins/carnatic/sound/tanpura.ts";', resolveDir: app, loader: "ts" },
  bundle: true,
  format: "esm",
  platform: "node",
  write: false,
  logLevel: "warning",
});
const { builtInDroneWav } = await import(`data:text/javascript;base64,${Buffer.from(generator.outputFiles[0].contents).toString("base64")}`);
{
  const start = performance.now();
  const wav = builtInDroneWav();
  console.log(`built-in drone file (22.76 s stereo, Node): ${((performance.now() - start) / 1000).toFixed(2)} s for ${wav.length} bytes`);
}

const { openBrowser, startBridge } = await preparePageBench();
const bridge = await startBridge();
const browser = await openBrowser({ args: ["--autoplay-policy=no-user-gesture-required"] });
const page = browser.page;
try {
  await page.goto(bridge.url);
  await page.waitForSelector("body[data-ready=true]");

  const synth = await page.evaluate(async () => {
    const { music } = await import("/assets/main.js");
    const best = [];
    for (let run = 0; run < 3; run++) {
      const start = performance.now();
      await music.renderSynthDrone(261.63, "Pa", 0, 60, 0.8);
      best.push((performance.now() - start) / 1000);
    }
    return Math.min(...best);
  });
  console.log(`60 s synth drone, plucks included (Chromium): ${synth.toFixed(2)} s, ${(60 / synth).toFixed(1)}× real time (goal 20×)`);

  const split = await page.evaluate(async () => {
    const { music } = await import("/assets/main.js");
    const cycle = music.droneNotes(261.63, 7);
    let t = performance.now();
    music.pluckSet(44100, cycle, 3.2, 0);
    const plucks = performance.now() - t;
    t = performance.now();
    const wav = await music.renderSynthDrone(261.63, "Pa", 0, 180, 0.8);
    const renderAll = performance.now() - t;
    const loud = new Float32Array(180 * 44100).map((_, i) => Math.sin(i / 7) * 0.5);
    let encode = Infinity;
    for (let run = 0; run < 2; run++) {
      t = performance.now();
      music.encodeWav([loud], 44100);
      encode = Math.min(encode, performance.now() - t);
    }
    t = performance.now();
    await music.soundCommands.play(wav);
    const handOver = performance.now() - t;
    await music.soundCommands.stop();
    return { plucks, render: renderAll - plucks - encode, encode, handOver, bytes: wav.length };
  });
  console.log(
    `180 s synth loop (${split.bytes} bytes): plucks ${split.plucks.toFixed(0)} ms, render ${split.render.toFixed(0)} ms, ` +
      `encoding ${split.encode.toFixed(0)} ms, hand-over to play_audio ${split.handOver.toFixed(0)} ms (bridge: the WAV as JSON numbers)`,
  );

  const startToQueued = await page.evaluate(async () => {
    const { music } = await import("/assets/main.js");
    const api = music.hostApi;
    const invoke = api.invoke.bind(api);
    const figures = {};
    for (const voice of ["sample", "sample", "synth"]) {
      music.setCurrentSettings({ ...music.currentSettings, droneVoice: voice, shrutiTala: "", shrutiDurMin: 0 });
      music.openShrutiBox();
      const toggle = document.querySelectorAll("#sh-toggle");
      const button = toggle[toggle.length - 1];
      let queued = 0;
      const first = new Promise((resolve) => {
        api.invoke = (cmd, args) => {
          if (cmd === "play_audio" && !queued) {
            queued = performance.now();
            resolve();
          }
          return cmd === "play_audio" || cmd === "play_audio_bg" ? Promise.resolve(null) : invoke(cmd, args);
        };
      });
      music.markAudioBusy(30);
      const start = performance.now();
      button.click();
      await first;
      figures[voice === "sample" && figures.sampleCold === undefined ? "sampleCold" : voice] = queued - start;
      music.stopDrone();
      api.invoke = invoke;
      for (const close of document.querySelectorAll("#sh-close")) close.click();
    }
    return figures;
  });
  console.log(
    `shruti box Start → first copy queued, warm output: built-in loop first load ${startToQueued.sampleCold.toFixed(0)} ms, ` +
      `after it ${startToQueued.sample.toFixed(0)} ms (goal < 100 ms); synth 180 s ${startToQueued.synth.toFixed(0)} ms`,
  );

  const typeset = await page.evaluate(async () => {
    const { music } = await import("/assets/main.js");
    const rows = Array.from({ length: 100 }, (_, i) => `S R1 G3 M2 | P D1 N3 S+ ||\nSa: sa ri ga ma pa da ni sa${i}`).join("\n");
    const score = music.parseScore(`kriti: Bench\nraga: Mayamalavagowla\ntala: Adi\nwestern: on\nsruti: C4\n${rows}`);
    const times = [];
    let svg = "";
    for (let run = 0; run < 5; run++) {
      const start = performance.now();
      svg = music.buildScoreSvg(score);
      times.push(performance.now() - start);
    }
    const start = performance.now();
    const png = await music.rasterizeSvg(svg);
    return { svg: Math.min(...times), raster: performance.now() - start, bytes: svg.length, png: png?.length ?? 0 };
  });
  console.log(
    `typeset 100-row block with lyrics and staff: SVG ${typeset.svg.toFixed(1)} ms (${typeset.bytes} chars, goal < 100 ms); ` +
      `PNG ${typeset.raster.toFixed(0)} ms (${typeset.png} bytes)`,
  );
} finally {
  await browser.close();
  await bridge.stop();
}
