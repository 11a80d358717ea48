// The tuner's latency from a pitch step to the new swara on screen, measured inside a page
// (Chromium through the bridge, or the real window through the shell's QUORIN_BENCH hook): the body
// of an async function returning the JSON text of {figures: {name: milliseconds}}.
// An oscillator's stream stands in for the microphone. Each pitch step is scheduled on
// the oscillator's clock and timed from the moment its context has rendered it (its currentTime is
// past the step) to the end of the frame that shows the new swara (a task queued when the swara's
// text changes runs once that frame is painted). Apart, where the time goes: how long the new
// audio takes to reach the tuner's analyser (the newest samples of each read against the step),
// and how much of the new pitch the frame pitch needs among its 2048 samples before it names the
// new swara (the same steps rendered offline); the rest is waiting for a display frame and painting.
const { music } = await import("/assets/main.js");
const base = 261.63;
const source = new AudioContext();
await source.resume();
const rate = source.sampleRate;
const osc = new OscillatorNode(source, { frequency: base });
const out = new MediaStreamAudioDestinationNode(source);
osc.connect(out);
osc.start();
navigator.mediaDevices.getUserMedia = async () => out.stream;

// Samples of the new pitch at the end of a read: the run of whole new periods between upward
// zero crossings, plus half of the period the step fell in.
const newPitchSamples = (buffer, period) => {
  const up = [];
  for (let i = 0; i + 1 < buffer.length; i++) if (buffer[i] <= 0 && buffer[i + 1] > 0) up.push(i - buffer[i] / (buffer[i + 1] - buffer[i]));
  let k = up.length - 1;
  while (k > 0 && Math.abs(up[k] - up[k - 1] - period) < 0.5) k--;
  return k === up.length - 1 || k === 0 ? 0 : buffer.length - up[k] + (up[k] - up[k - 1]) / 2;
};
let step = null;
const arrival = [];
const read = AnalyserNode.prototype.getFloatTimeDomainData;
AnalyserNode.prototype.getFloatTimeDomainData = function (buffer) {
  read.call(this, buffer);
  const fresh = step?.rendered ? newPitchSamples(buffer, rate / step.hz) : 0;
  if (fresh > 0) arrival.push(performance.now() - step.rendered - (fresh / rate) * 1000);
};

const nextTask = () =>
  new Promise((resolve) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve(performance.now());
    };
    port2.postMessage(0);
  });
music.openVoiceTuner();
const swara = document.querySelector('[id="tu-swara"]');
document.querySelector('[id="tu-mic"]').click();
// When the display frame that names the new swara began, and when its script wrote the text.
let frameStart = 0;
const shownAt = [];
const realFrame = window.requestAnimationFrame;
window.requestAnimationFrame = (callback) => realFrame((t) => callback(((frameStart = t), t)));
const painted = (text) =>
  new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (swara.textContent === text) {
        observer.disconnect();
        shownAt.push({ frame: frameStart, written: performance.now() });
        resolve(nextTask());
      }
    });
    observer.observe(swara, { childList: true, characterData: true, subtree: true });
    if (swara.textContent === text) {
      observer.disconnect();
      resolve(performance.now());
    }
  });
await painted("S");
const steps = [];
const frameParts = [];
const targets = [["P", 7], ["S", 0], ["G3", 4], ["D2", 9], ["S", 0]];
for (let k = 0; k < 4; k++) {
  for (const [name, semi] of targets) {
    // Steps a whole number of frames apart would all meet the display frames at one phase, and
    // the figure would be that phase's; a step anywhere in a frame is what a singer makes.
    await new Promise((r) => setTimeout(r, 150 + Math.random() * 17));
    const shown = painted(name);
    const hz = base * 2 ** (semi / 12);
    const at = source.currentTime + 0.03;
    osc.frequency.setValueAtTime(hz, at);
    step = { hz };
    while (source.currentTime < at + 128 / rate) await nextTask();
    step.rendered = performance.now();
    const end = await shown;
    steps.push(end - step.rendered);
    const { frame, written } = shownAt.at(-1);
    frameParts.push({ script: written - frame, paint: end - written, frame: frame - step.rendered });
    step = null;
  }
}
AnalyserNode.prototype.getFloatTimeDomainData = read;
window.requestAnimationFrame = realFrame;
document.querySelector('[id="tu-close"]').click();
osc.stop();
await source.close();

// The new pitch's share of a 2048-sample frame that the frame pitch needs to name it.
const needed = [];
let from = 0;
for (const [name, semi] of targets) {
  const frame = new Float32Array(2048);
  for (let fresh = 0; fresh <= frame.length; fresh += 8) {
    let phase = 0;
    for (let i = 0; i < frame.length; i++) {
      frame[i] = Math.sin(phase);
      phase += (2 * Math.PI * base * 2 ** ((i < frame.length - fresh ? from : semi) / 12)) / rate;
    }
    const f = music.autocorrelationPitch(frame, rate);
    if (f > 0 && music.tunerReading(f, base).swara === name) {
      needed.push((fresh / rate) * 1000);
      break;
    }
  }
  from = semi;
}
// A frame of noise: no early end to the lag search.
let seed = 1;
const noise = Float32Array.from({ length: 2048 }, () => ((seed = (seed * 16807) % 2147483647) / 2147483647 - 0.5) * 0.6);
const noiseStart = performance.now();
for (let i = 0; i < 200; i++) music.autocorrelationPitch(noise, rate);
const noiseFrame = (performance.now() - noiseStart) / 200;

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const part = (k) => median(frameParts.map((p) => p[k]));
return JSON.stringify({
  figures: {
    "tuner-median-ms": median(steps),
    "tuner-worst-ms": Math.max(...steps),
    "tuner-context-hz": rate,
    "tuner-arrival-ms": median(arrival),
    "tuner-needed-ms": median(needed),
    "tuner-noise-frame-ms": noiseFrame,
    "tuner-frame-at-ms": part("frame"),
    "tuner-script-ms": part("script"),
    "tuner-paint-ms": part("paint"),
  },
});
