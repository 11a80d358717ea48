// Runs inside the real window for scripts/window-audio-formats.sh (through the shell's QUORIN_BENCH
// hook, with `benchArgs` = {tones: {kind: path}, hz, seconds, broken}): the body of an async function
// returning the JSON text of {figures: {name: text}, error?: text}.
// Each tone goes the way of a drone recording the user picked (read natively, decoded by the
// window's engine) and must come back as long as it was made and at its pitch. The broken file must
// leave a status in the shruti box that names its kind.
const { music } = await import("/assets/main.js");
const { tones, hz, seconds, broken } = benchArgs;
const figures = {};
const failures = [];
const fail = (name, why) => {
  figures[name] = `FAIL ${why}`;
  failures.push(name);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A decoder that never answers fails its kind alone instead of the whole run.
const within = (seconds, promise) =>
  Promise.race([promise, sleep(seconds * 1000).then(() => `no answer in ${seconds} s`)]);
// How many tries the engine needed: the page tries afresh when one never answers.
let tries = 0;
const decode = BaseAudioContext.prototype.decodeAudioData;
BaseAudioContext.prototype.decodeAudioData = function (...args) {
  tries++;
  return decode.apply(this, args);
};

// The frequency from the upward zero crossings (interpolated between samples) over the middle of
// the tone, clear of an encoder's priming and padding at the ends.
const measuredHz = (samples, rate) => {
  let first = -1;
  let last = -1;
  let crossings = 0;
  for (let i = Math.floor(samples.length * 0.2); i < Math.floor(samples.length * 0.8); i++) {
    if (samples[i] > 0 || samples[i + 1] <= 0) continue;
    const at = i + samples[i] / (samples[i] - samples[i + 1]);
    if (first < 0) first = at;
    last = at;
    crossings++;
  }
  return crossings > 1 ? ((crossings - 1) * rate) / (last - first) : 0;
};
const rms = (samples) => {
  const middle = samples.subarray(Math.floor(samples.length * 0.2), Math.floor(samples.length * 0.8));
  return Math.sqrt(middle.reduce((sum, x) => sum + x * x, 0) / middle.length);
};

for (const [kind, path] of Object.entries(tones)) {
  const name = `decodes .${kind}`;
  try {
    music.clearCustomDrone();
    tries = 0;
    const decoded = await within(30, music.loadCustomDrone(path));
    if (!(decoded instanceof AudioBuffer)) {
      fail(name, `${decoded} after ${tries} tries`);
      continue;
    }
    const samples = decoded.getChannelData(0);
    const found = measuredHz(samples, decoded.sampleRate);
    const cents = 1200 * Math.log2(found / hz);
    const level = rms(samples);
    const summary = `${decoded.duration.toFixed(3)} s at ${decoded.sampleRate} Hz, ${found.toFixed(2)} Hz` +
      ` (${cents >= 0 ? "+" : ""}${cents.toFixed(2)} cents), rms ${level.toFixed(3)}`;
    // Lossy encoders pad the ends by up to a few thousand samples; none shortens the tone.
    if (decoded.duration < seconds - 0.005 || decoded.duration > seconds + 0.05) fail(name, `length: ${summary}`);
    else if (!(Math.abs(cents) < 3)) fail(name, `pitch: ${summary}`);
    else if (Math.abs(level - Math.SQRT1_2 / 2) > 0.05) fail(name, `level: ${summary}`);
    else figures[name] = `ok ${summary}`;
  } catch (error) {
    fail(name, (error && error.message) || String(error));
  }
}

// A file of an offered kind that the engine cannot decode: the shruti box says so by its kind.
const statusName = "an undecodable file's status names its kind";
try {
  Object.assign(music.currentSettings, { droneVoice: "custom", droneSamplePath: broken, shrutiTala: "" });
  music.clearCustomDrone();
  music.openShrutiBox();
  const status = document.querySelector("#sh-status");
  const seen = [];
  const observer = new MutationObserver(() => seen.push(status.textContent));
  observer.observe(status, { childList: true, characterData: true, subtree: true });
  document.querySelector("#sh-toggle").click();
  const expected = "cannot decode this .ogg file — using synth";
  for (let waits = 0; waits < 100 && !seen.includes(expected); waits++) await sleep(50);
  observer.disconnect();
  music.stopDrone();
  if (seen.includes(expected)) figures[statusName] = "ok";
  else fail(statusName, `the status read ${JSON.stringify(seen)}`);
} catch (error) {
  fail(statusName, (error && error.message) || String(error));
}

return JSON.stringify(failures.length ? { figures, error: `failed: ${failures.join(", ")}` } : { figures });
