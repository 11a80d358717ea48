// The recording tools on the page in headless Chromium on the real native commands (through
// quorin-bridge), on a generated 60-second violin recording of a Mohanam phrase:
//   - raga identification after decoding (what runs between the status and the dialog), in parts,
//   - transcription to the inserted block (no separation); its pitch track, tonic and tempo share
//     one STFT, timed apart from what each pass does with it,
//   - the tuner's latency from a pitch step of an oscillator standing in for the microphone to the
//     new swara on screen, and the frame pitch's time per 2048-sample frame,
//   - the page's side of the voice separation with the identity model (render, encode, write,
//     read-back, decode, render), the separator's own time apart.
// The browser reaches the native side through the test bridge, which carries byte arrays in
// binary both ways, as the window does.
// Usage: node bench/music-analysis-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { app, preparePageBench, repo } from "./page-setup.mjs";

const { openFolderInPage } = await preparePageBench();
const { testModel } = await import(join(app, "test/e2e/onnx-test-models.mjs"));

const SECONDS = 60;
const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const ms = (x) => `${x.toFixed(1)} ms`;

const folder = await mkdtemp(join(tmpdir(), "quorin-analysis-bench-"));
await mkdir(join(folder, ".quorin", "carnatic"), { recursive: true });
await writeFile(join(folder, ".quorin", "carnatic", "umxhq_vocals.onnx"), testModel("identity"));
await writeFile(join(folder, "bench.md"), "");
const { bridge, browser, page } = await openFolderInPage(folder, { browserArgs: ["--autoplay-policy=no-user-gesture-required"] });
try {
  await page.evaluate(async (path) => (await import("/assets/main.js")).openPath(path), join(folder, "bench.md"));

  const figures = await page.evaluate(
    async ([seconds, runs]) => {
      const { music, mainEditorView } = await import("/assets/main.js");
      const time = (f) => {
        const t = performance.now();
        const value = f();
        return [performance.now() - t, value];
      };
      const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
      music.setCurrentSettings({ ...music.currentSettings, instrument: "violin" });
      const phrase = [0, 2, 4, 7, 9, 12, 9, 7, 4, 2];
      const notes = [];
      for (let i = 0; 0.1 + i * 0.4 < seconds - 0.5; i++) notes.push({ freq: 261.63 * 2 ** (phrase[i % phrase.length] / 12), at: 0.1 + i * 0.4, dur: 0.36 });
      const wav = await music.renderNotesToWav(notes, seconds);
      const file = new File([wav], "sixty.wav", { type: "audio/wav" });
      window.__benchFile = file;
      const decodeStart = performance.now();
      const samples = await music.decodeAudioFile16k(file);
      const decode = performance.now() - decodeStart;

      const parts = { identification: [], stft: [], floor: [], track: [], tonic: [], tempo: [], scoring: [], swaraLine: [], transcribe: [], insert: [] };
      let guess = null;
      for (let r = 0; r < runs; r++) {
        const [ti, identified] = time(() => music.identifyRecording(samples));
        parts.identification.push(ti);
        guess = identified.guess;
        // The same passes one at a time over one analysis: the STFT once, then what each adds.
        const analysis = new music.RecordingAnalysis(samples, 16000);
        parts.stft.push(time(() => analysis.frames())[0]);
        parts.floor.push(time(() => analysis.floor())[0]);
        const [tp, track] = time(() => analysis.track());
        parts.track.push(tp);
        const [tt, sa] = time(() => analysis.tonic());
        parts.tonic.push(tt);
        parts.tempo.push(time(() => analysis.tempo())[0]);
        parts.scoring.push(time(() => music.identifyRaga(track.f0, sa || 261.63))[0]);
        const map = music.ragaSwaraByPitchClass(music.ragaByKey.get("mohanam"));
        parts.swaraLine.push(time(() => music.buildSwaraLine(track.f0, track.hopSec, 261.63, map, 100, [4, 2, 2]))[0]);
        const options = { sa: 0, ragaName: "", talaName: "Adi", bpm: 0, hdSeparation: false };
        parts.transcribe.push(time(() => music.transcribeSamples(samples, options))[0]);
        const view = mainEditorView();
        view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: "" } });
        parts.insert.push(time(() => music.insertTranscription(samples, options))[0]);
      }
      const frame = Float32Array.from({ length: 2048 }, (_, i) => 0.5 * Math.sin((2 * Math.PI * 261.63 * i) / 48000));
      const frameStart = performance.now();
      for (let i = 0; i < 200; i++) music.autocorrelationPitch(frame, 48000);
      const perFrame = (performance.now() - frameStart) / 200;
      return { decode, guess, perFrame, ...Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, median(v)])) };
    },
    [SECONDS, RUNS],
  );

  // The tuner, by the script the window's benchmark runs too.
  const tunerScript = await readFile(join(repo, "bench/tuner-latency.js"), "utf8");
  const tunerFigures = JSON.parse(await page.evaluate(`(async () => {\n${tunerScript}\n})()`)).figures;
  const tuner = Object.fromEntries(Object.entries(tunerFigures).map(([k, v]) => [k.replace(/^tuner-|-(ms|hz)$/g, ""), v]));

  // The page's side of the separation round trip with the identity model.
  const hdRuns = [];
  for (let r = 0; r < 3; r++) {
    hdRuns.push(
      await page.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        const marks = {};
        const status = document.getElementById("status");
        const observer = new MutationObserver(() => {
          const t = status.textContent;
          if (t === "preparing HD separation…") marks.prepared = performance.now();
          if (t.startsWith("separating voice")) marks.written = performance.now();
        });
        observer.observe(status, { childList: true, characterData: true, subtree: true });
        // After "preparing" the page sends write_bytes; after "separating" separate_vocals, then
        // (once it answered) asset_data_uri, whose answer's headers mark the start of the page's read.
        const sentAfterWrite = [];
        const realFetch = window.fetch;
        window.fetch = function (input, init) {
          const ipc = String(input).endsWith("/__ipc");
          if (ipc && marks.prepared && !marks.encoded) marks.encoded = performance.now();
          if (!ipc || !marks.written) return realFetch.call(this, input, init);
          sentAfterWrite.push(performance.now());
          const answer = realFetch.call(this, input, init);
          if (sentAfterWrite.length === 2) answer.then(() => (marks.answered = performance.now()));
          return answer;
        };
        // The read-back's parts: the answer's body read as text and parsed (when it comes as JSON),
        // the base64 decoded, the WAV read (up to the 16 kHz render's offline context), the render.
        const { json: realJson, text: realText } = Response.prototype;
        Response.prototype.text = async function () {
          const text = await realText.call(this);
          if (marks.answered && !marks.read) marks.read = marks.parsed = performance.now();
          return text;
        };
        // The test bridge's transport takes a long body whole as a Blob, then its text.
        const realBlobText = Blob.prototype.text;
        Blob.prototype.text = async function () {
          const text = await realBlobText.call(this);
          if (marks.answered && !marks.read) marks.read = marks.parsed = performance.now();
          return text;
        };
        Response.prototype.json = async function () {
          const text = await realText.call(this);
          const read = performance.now();
          const value = JSON.parse(text);
          if (marks.answered && !marks.read) [marks.read, marks.parsed] = [read, performance.now()];
          return value;
        };
        const realFromBase64 = Uint8Array.fromBase64;
        Uint8Array.fromBase64 = function (...args) {
          const t = performance.now();
          const bytes = realFromBase64.apply(this, args);
          if (marks.parsed) [marks.base64Start, marks.base64End] = [t, performance.now()];
          return bytes;
        };
        const RealOffline = window.OfflineAudioContext;
        window.OfflineAudioContext = class extends RealOffline {
          constructor(...args) {
            super(...args);
            if (marks.base64End) marks.rendering = performance.now();
          }
        };
        const start = performance.now();
        let result;
        try {
          result = await music.separateVoiceHd(window.__benchFile);
        } finally {
          window.fetch = realFetch;
          Object.assign(Response.prototype, { json: realJson, text: realText });
          Blob.prototype.text = realBlobText;
          Uint8Array.fromBase64 = realFromBase64;
          window.OfflineAudioContext = RealOffline;
          observer.disconnect();
        }
        const end = performance.now();
        marks.separated = sentAfterWrite[1];
        return {
          ok: result !== null && result.length > 0,
          decode: marks.prepared - start,
          write: marks.written - marks.prepared,
          renderEncode: marks.encoded - marks.prepared,
          sendWrite: marks.written - marks.encoded,
          dataUri: marks.answered - marks.separated,
          readDecode: end - marks.answered,
          bodyRead: marks.read - marks.answered,
          parse: marks.parsed - marks.read,
          base64: marks.base64End - marks.base64Start,
          wavRead: marks.rendering - marks.base64End,
          render16k: end - marks.rendering,
          separator: marks.separated - marks.written,
          readBack: end - marks.separated,
          total: end - start,
        };
      }),
    );
  }
  const hd = Object.fromEntries(Object.keys(hdRuns[0]).map((k) => [k, k === "ok" ? hdRuns.every((x) => x.ok) : median(hdRuns.map((x) => x[k]))]));

  console.log(`music analysis benchmark (${SECONDS} s violin recording, medians of ${RUNS} runs in headless Chromium)`);
  console.log(`decode to 16 kHz: ${ms(figures.decode)}`);
  console.log(`raga identification after decoding (pitch track, tonic, scoring): ${ms(figures.identification)}  goal < 1000 ms; guess ${JSON.stringify(figures.guess)}`);
  console.log(`  STFT ${ms(figures.stft)}, noise floor ${ms(figures.floor)}, pitch track ${ms(figures.track)}, tonic ${ms(figures.tonic)}, scoring ${ms(figures.scoring)}`);
  console.log(`transcription to the inserted block: ${ms(figures.insert)}  goal < 2000 ms (transcribeSamples ${ms(figures.transcribe)})`);
  console.log(`  one STFT for the three passes ${ms(figures.stft)} (+ noise floor ${ms(figures.floor)}); then pitch track ${ms(figures.track)}, tonic ${ms(figures.tonic)}, tempo ${ms(figures.tempo)}`);
  console.log(`  swara line ${ms(figures.swaraLine)}, raga scoring ${ms(figures.scoring)}`);
  console.log(`tuner: pitch step to new swara painted median ${ms(tuner.median)}, worst ${ms(tuner.worst)}  goal < 60 ms (context ${tuner.context} Hz)`);
  console.log(`  new audio reaches the analyser after ${ms(tuner.arrival)}; the frame pitch names the new swara once ${ms(tuner.needed)} of it is in the frame; the rest waits for a display frame and its paint`);
  console.log(`  the naming display frame starts ${ms(tuner["frame-at"])} after the step; its script writes the swara after ${ms(tuner.script)}, then style, layout and paint ${ms(tuner.paint)}`);
  console.log(`  frame pitch per 2048-sample frame: ${figures.perFrame.toFixed(3)} ms (a tone), ${tuner["noise-frame"].toFixed(3)} ms (noise)`);
  console.log(`separation round trip, page side: ${ms(hd.decode + hd.write + hd.readBack)}  goal < 1500 ms (ok ${hd.ok})`);
  console.log(`  decode ${ms(hd.decode)}, render + encode + write ${ms(hd.write)}, read-back + decode + render ${ms(hd.readBack)}; separator ${ms(hd.separator)} (native, apart)`);
  console.log(`  render + encode ${ms(hd.renderEncode)}, write_bytes ${ms(hd.sendWrite)}; asset_data_uri to its answer ${ms(hd.dataUri)}, its text read + base64 + WAV read + 16 kHz render ${ms(hd.readDecode)}`);
  console.log(`  of which: body read ${ms(hd.bodyRead)}, JSON parse ${ms(hd.parse)}, base64 ${ms(hd.base64)}, WAV read ${ms(hd.wavRead)}, 16 kHz render ${ms(hd.render16k)}`);
} finally {
  await browser.close();
  await bridge.stop();
  await rm(folder, { recursive: true, force: true });
}
