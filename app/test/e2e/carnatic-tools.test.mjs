// The drone, scale, typesetting and notation-entry tools on the real page and commands: the shruti
// box's flows on the page's clock, the built-in drone file, the live drone, the typeset SVG and PNG
// read by xmllint and identify, every insertion of the transform, sahitya and entry tools, the
// scale player, the guides and the About note.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, startBridge, waitForStatus } from "./harness.mjs";

const NOTE = `# Tools

\`\`\`carnatic
kriti: A & <B>
raga: Mohanam
tala: Adi
western: on
sruti: C4
section: Pallavi
S R G P | D S+ | R1 N3- ||
Sa: sa ri ga pa da sa ri ni
\`\`\`
`;

/**
 * Runs in the page: wraps the music plugin's invoke so that each command is kept with the WAV
 * header of its bytes (rate, frames) rather than the bytes themselves.
 */
async function recordCommands() {
  const { music } = await import("/assets/main.js");
  const api = music.hostApi;
  window.__cmds = [];
  const invoke = api.invoke.bind(api);
  api.invoke = (cmd, args) => {
    const bytes = args?.bytes;
    const entry = { cmd, at: performance.now() };
    if (bytes instanceof Uint8Array && bytes.length >= 44 && String.fromCharCode(...bytes.subarray(0, 4)) === "RIFF") {
      const view = new DataView(bytes.buffer, bytes.byteOffset);
      entry.rate = view.getUint32(24, true);
      entry.frames = view.getUint32(40, true) / view.getUint16(32, true);
    } else if (bytes !== undefined) entry.typed = bytes instanceof Uint8Array;
    window.__cmds.push(entry);
    // The long loops are not handed on: through the test bridge a copy travels as some 60 MB of
    // JSON numbers and takes seconds; the short WAVs and every other command go through. The last
    // loop stays here for the tests to listen to.
    if (bytes instanceof Uint8Array && bytes.length > 1_000_000) {
      window.__loop = bytes;
      return Promise.resolve(null);
    }
    return invoke(cmd, args);
  };
}

/**
 * Runs in the page: the clicks of the last drone loop sent (onset in seconds, level by its pitch),
 * found by taking the same drone rendered without metronome away from it; and how loud that drone
 * is where two copies cross-fade at `period` against where one plays alone (RMS of quarter
 * seconds).
 */
async function listenToLoop(period) {
  const { music } = await import("/assets/main.js");
  const samples = (bytes) => {
    const view = new DataView(bytes.buffer, bytes.byteOffset);
    return Float32Array.from({ length: (bytes.length - 44) / 2 }, (_, i) => view.getInt16(44 + 2 * i, true) / 32768);
  };
  const s = music.currentSettings;
  const rate = 44100;
  const loop = samples(window.__loop);
  const drone = samples(await music.renderSynthDrone((s.defaultSa * s.shrutiRef) / 440, s.shrutiPreset, s.droneFineCents, period + 2.5, s.shrutiVolume, null));
  const clicks = [];
  let lastLoud = -rate;
  for (let i = 0; i < loop.length; i++) {
    const d = loop[i] - drone[i];
    if (Math.abs(d) < 0.002) continue;
    if (i - lastLoud > 0.1 * rate) {
      // Sign changes of the square wave, counted where it stands clear of the rounding.
      let crossings = 0;
      let sign = 1;
      for (let j = i; j < i + 0.02 * rate; j++) {
        const e = loop[j] - drone[j];
        if (Math.abs(e) > 0.001 && Math.sign(e) !== sign) [crossings, sign] = [crossings + 1, Math.sign(e)];
      }
      clicks.push({ at: i / rate, level: crossings > 48 ? 2 : crossings > 34 ? 1 : 0 });
    }
    lastLoud = i;
  }
  const rms = (from, to, two) => {
    let sum = 0;
    for (let i = Math.round(from * rate); i < Math.round(to * rate); i++) sum += (drone[i] + (two ? drone[i - Math.round(period * rate)] : 0)) ** 2;
    return Math.sqrt(sum / Math.round((to - from) * rate));
  };
  const range = (from, to, two) => {
    const values = [];
    for (let t = from; t + 0.25 <= to; t += 0.25) values.push(rms(t, t + 0.25, two));
    return { min: Math.min(...values), max: Math.max(...values) };
  };
  return { clicks, seam: range(period, period + 2.5, true), steady: range(period - 40, period - 2.5, false) };
}

describe("drone, scale, typesetting and entry tools", { timeout: 300_000 }, () => {
  let folder, bridge, browser, page;
  const music = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js")).music[n](...a), [name, args]);
  const main = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js"))[n](...a), [name, args]);
  const commands = () => page.evaluate(() => window.__cmds.map(({ at, ...rest }) => rest));
  const resetCommands = () => page.evaluate(() => (window.__cmds.length = 0));
  const sound = async () => (await commands()).filter((c) => /audio/.test(c.cmd));
  const waitCommands = (n) => page.waitForFunction((k) => window.__cmds.filter((c) => /audio/.test(c.cmd)).length >= k, n, { timeout: 60_000 });
  const runCommand = (id) => page.evaluate(async (c) => (await import("/assets/main.js")).music.hostApi.runCommand(c), id);
  /** Start on a cold output: the silent stretch goes first, then the lead-in passes. */
  const startCold = async () => {
    await page.clock.runFor(10_000);
    await resetCommands();
    await page.click("#sh-toggle");
    await page.waitForFunction(() => window.__cmds.some((c) => c.frames === 57_330), null, { timeout: 60_000 });
    await page.clock.runFor(2300);
  };
  const editorText = () => main("mainEditorText");
  const setCaret = (at) => page.evaluate(async (pos) => (await import("/assets/main.js")).mainEditorView().dispatch({ selection: { anchor: pos } }), at);

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-tools-"));
    await writeFile(join(folder, "tools.md"), NOTE);
    bridge = await startBridge();
    browser = await openBrowser({ args: ["--autoplay-policy=no-user-gesture-required"] });
    page = browser.page;
    await page.clock.install();
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
    await control(bridge, "/__test/dialog", { open: [folder] });
    await page.click("#openFolderBtn");
    await page.waitForFunction(() => /^vault: \d+ files$/.test(document.getElementById("status")?.textContent ?? ""));
    await main("openPath", join(folder, "tools.md"));
    await waitForStatus(page, "opened tools.md");
    await page.evaluate(recordCommands);
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("serves the built-in drone as a 22.76 s stereo file at 0.7 peak", async () => {
    const decoded = await page.evaluate(async () => {
      const bytes = await (await fetch("/tambura/148850__ombreta__tanpura-in-e.wav")).arrayBuffer();
      const ctx = new AudioContext();
      const size = bytes.byteLength;
      const buffer = await ctx.decodeAudioData(bytes);
      await ctx.close();
      return { bytes: size, channels: buffer.numberOfChannels, frames: buffer.length, rate: buffer.sampleRate };
    });
    assert.equal(decoded.bytes, 4_014_908);
    assert.equal(decoded.channels, 2);
    assert.ok(Math.abs(decoded.frames / decoded.rate - 22.76) < 0.001, JSON.stringify(decoded));
    const file = join(process.env.QUORIN_DIST, "tambura/148850__ombreta__tanpura-in-e.wav");
    assert.equal(execFileSync("soxi", ["-s", file], { encoding: "utf8" }).trim(), "1003716");
    // sox writes its statistics to standard error.
    const stat = spawnSync("sox", [file, "-n", "stat"], { encoding: "utf8" }).stderr;
    assert.match(stat, /Maximum amplitude:\s+0\.69/);
  });

  it("starts cold with a silent stretch, re-issues the 180 s synth loop beside itself and stops itself after 5 min", async () => {
    await music("openShrutiBox");
    await page.click(".sh-d[data-m='5']");
    await startCold();
    assert.equal(await page.textContent("#sh-toggle"), "■ Stop");
    assert.deepEqual((await sound())[0], { cmd: "play_audio", rate: 22050, frames: 57_330 });
    await waitCommands(2);
    assert.deepEqual((await sound())[1], { cmd: "play_audio", rate: 44100, frames: 7_938_000 });
    assert.equal(await page.textContent("#sh-status"), "playing · 5 min");
    await page.clock.runFor(177_500);
    await waitCommands(3);
    assert.deepEqual((await sound())[2], { cmd: "play_audio_bg", rate: 44100, frames: 7_938_000 });
    await page.clock.runFor(300_000 - 177_500 - 5000);
    assert.equal((await sound()).length, 3);
    await page.clock.runFor(10_000);
    await waitCommands(4);
    assert.equal((await sound())[3].cmd, "stop_audio");
    assert.equal(await page.textContent("#sh-toggle"), "▶ Start");
    await page.click("#sh-close");
  });

  it("gives up a run stopped while preparing: Start, Stop, Start leaves one drone that Stop ends", async () => {
    await music("openShrutiBox");
    await page.click(".sh-d[data-m='0']");
    await page.clock.runFor(10_000);
    await resetCommands();
    // Start and Stop in one task, so that the Stop comes while the run prepares however slow the
    // clicks would arrive one by one.
    await page.evaluate(() => {
      const toggle = document.getElementById("sh-toggle");
      toggle.click();
      toggle.click();
    });
    assert.equal(await page.textContent("#sh-status"), "");
    await page.click("#sh-toggle");
    await page.waitForFunction(() => window.__cmds.some((c) => c.frames === 57_330), null, { timeout: 60_000 });
    await page.clock.runFor(2300);
    await page.waitForFunction(() => window.__cmds.some((c) => c.frames === 7_938_000), null, { timeout: 60_000 });
    await page.clock.runFor(177_500);
    await page.waitForFunction(() => window.__cmds.some((c) => c.cmd === "play_audio_bg"));
    await page.clock.runFor(177_500);
    await page.waitForFunction(() => window.__cmds.filter((c) => c.cmd === "play_audio_bg").length >= 2);
    const seen = (await sound()).map((c) => c.cmd);
    assert.deepEqual(seen, ["stop_audio", "play_audio", "play_audio", "play_audio_bg", "play_audio_bg"]);
    await page.click("#sh-toggle");
    // The stop waits for the copy still on its way to the audio thread.
    await page.waitForFunction(() => window.__cmds.at(-1).cmd === "stop_audio", null, { timeout: 60_000 });
    await page.clock.runFor(400_000);
    assert.equal((await sound()).at(-1).cmd, "stop_audio");
    assert.equal((await sound()).filter((c) => c.cmd === "play_audio_bg").length, 2);
    await page.mouse.click(5, 5);
    assert.equal(await page.locator("#sh-toggle").count(), 0);
  });

  it("shifts the built-in loop to Sa and plays the synth with clicks when the metronome is on", async () => {
    await music("openShrutiBox");
    await page.selectOption("#sh-voice", "sample");
    assert.ok(await page.isVisible("#sh-credit"));
    assert.match(await page.textContent("#sh-credit"), /^Built-in loop: rendered by Quorin's own tanpura string model/);
    await startCold();
    await page.waitForFunction(() => window.__cmds.some((c) => c.rate === 22050 && c.frames > 600_000), null, { timeout: 60_000 });
    const loop = (await sound()).find((c) => c.frames > 600_000);
    assert.ok(Math.abs(loop.frames - 632_296) <= 1, String(loop.frames));
    await page.clock.runFor(26_180);
    await page.waitForFunction(() => window.__cmds.some((c) => c.cmd === "play_audio_bg"));
    await page.click("#sh-toggle");

    await page.check("#sh-tala-on");
    await page.selectOption("#sh-tala", "Misra Chapu");
    await page.fill("#sh-bpm", "500");
    await page.dispatchEvent("#sh-bpm", "change");
    await startCold();
    await page.waitForFunction(() => window.__cmds.some((c) => c.rate === 44100), null, { timeout: 60_000 });
    // 103 cycles of 1.75 s, and 2.5 s for the cross-fade.
    assert.equal((await sound()).find((c) => c.rate === 44100).frames, Math.ceil((103 * 1.75 + 2.5) * 44100));
    assert.equal(await page.locator("#sh-beats .sh-beat").count(), 7);
    assert.equal(await page.textContent("#sh-status"), "playing · ∞ · Misra Chapu");
    // A mousedown on the dimmed area closes the box like Close: values saved, drone left playing.
    await page.mouse.click(5, 5);
    await waitForStatus(page, "🎵 Shruti drone playing in the background — reopen the Shruti box to stop");
    let saved = {};
    for (let tries = 0; tries < 50 && saved.shrutiBpm !== 240; tries++) {
      saved = JSON.parse(await readFile(join(folder, ".quorin/carnatic/settings.json"), "utf8").catch(() => "{}"));
      if (saved.shrutiBpm !== 240) await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual([saved.droneVoice, saved.shrutiTala, saved.shrutiBpm, saved.shrutiDurMin], ["sample", "Misra Chapu", 240, 0]);
    await music("stopDrone");
  });

  it("keeps the metronome on the tala grid across three seams, the drone unbroken and the beat dots with the clicks", async () => {
    await music("openShrutiBox");
    await page.click(".sh-d[data-m='0']");
    await page.selectOption("#sh-voice", "synth");
    await page.check("#sh-tala-on");
    await page.selectOption("#sh-tala", "Adi");
    await page.fill("#sh-bpm", "100");
    await page.dispatchEvent("#sh-bpm", "change");
    await startCold();
    const copies = (n) => page.waitForFunction((k) => window.__cmds.filter((c) => c.rate === 44100).length >= k, n, { timeout: 60_000 });
    await copies(1);
    // From the first copy on, the page's clock moves only when this test moves it, so the times the
    // copies go out are the times the loop's timers chose, not those plus the busy machine's delays.
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
      // 38 cycles of 4.8 s lead each copy; the loop runs 2.5 s on under the next copy's fade-in.
      const beat = 0.6;
      const period = 38 * 8 * beat;
      assert.equal((await sound()).find((c) => c.rate === 44100).frames, Math.ceil((period + 2.5) * 44100));
      const { clicks, seam, steady } = await page.evaluate(listenToLoop, period);
      assert.equal(clicks.length, 38 * 8);
      assert.ok(seam.min > 0.6 * steady.min && seam.max < 1.4 * steady.max, JSON.stringify({ seam, steady }));

      // The clicks the copies sound, on the page's clock: every beat once, 0.6 s apart, the tala's
      // pattern unbroken from one copy into the next.
      const heard = [];
      const dots = [];
      const litDot = () => page.evaluate(() => [...document.querySelectorAll("#sh-beats .sh-beat")].findIndex((d) => d.style.background === "var(--accent)"));
      const now = () => page.evaluate(() => performance.now());
      const gridStart = await page.evaluate(async () => (await import("/assets/main.js")).music.droneStartedAt());
      for (let k = 1; k <= 3; k++) {
        // Each look falls well between two beats, whatever the frames the dots are drawn in.
        await page.clock.runFor(gridStart + k * period * 1000 - 400 - (await now()));
        dots.push({ at: await now(), lit: await litDot() });
        await page.clock.runFor(400);
        await copies(k + 1);
        await page.clock.runFor(100);
        dots.push({ at: await page.evaluate(() => performance.now()), lit: await litDot() });
        await page.clock.runFor(beat * 2500 - 100);
        dots.push({ at: await page.evaluate(() => performance.now()), lit: await litDot() });
      }
      // The first copy's time is where the loop's grid starts (as the beat dots take it): it went out
      // while the clock still ran, a moment after the grid's start was read.
      const starts = [gridStart, ...(await page.evaluate(() => window.__cmds.filter((c) => c.rate === 44100).slice(1).map((c) => c.at)))];
      assert.deepEqual((await sound()).filter((c) => c.rate === 44100).map((c) => c.cmd), ["play_audio", "play_audio_bg", "play_audio_bg", "play_audio_bg"]);
      for (const start of starts) for (const click of clicks) heard.push({ at: start / 1000 + click.at, level: click.level });
      heard.sort((a, b) => a.at - b.at);
      const pattern = [2, 0, 0, 0, 1, 0, 1, 0];
      const off = heard.flatMap((click, n) => {
        const faults = [];
        if (n > 0 && Math.abs(click.at - heard[n - 1].at - beat) > 0.001) faults.push(`beat ${n} comes ${(click.at - heard[n - 1].at).toFixed(4)} s after the one before`);
        if (click.level !== pattern[n % 8]) faults.push(`beat ${n} has level ${click.level}`);
        return faults;
      });
      assert.deepEqual(off, []);
      // The dot lit is the beat whose click sounded last.
      for (const { at, lit } of dots) {
        const last = heard.findLastIndex((click) => click.at <= at / 1000);
        assert.equal(lit, last % 8, `at ${at} ms`);
      }
      await page.click("#sh-toggle");
      await page.click("#sh-close");
    } finally {
      await page.clock.resume();
    }
  });

  it("plays the user's own recording at Sa, and the synth drone with a message when it cannot be read", async () => {
    const tone = join(folder, "tone.wav");
    execFileSync("sox", ["-n", "-r", "44100", "-c", "1", tone, "synth", "4", "sine", "261.63"]);
    await music("openShrutiBox");
    await page.click(".sh-d[data-m='0']");
    await page.uncheck("#sh-tala-on");
    await page.selectOption("#sh-voice", "custom");
    assert.equal(await page.textContent("#sh-cust-name"), "no file chosen");
    await control(bridge, "/__test/dialog", { open: [tone] });
    await page.click("#sh-cust-pick");
    await page.waitForFunction(() => document.querySelector("#sh-cust-name")?.textContent === "tone.wav");
    await page.selectOption("#sh-cust-root", "261.63");
    await startCold();
    await page.waitForFunction(() => window.__cmds.some((c) => Math.abs(c.frames - 88_200) <= 1), null, { timeout: 60_000 });
    await page.click("#sh-toggle");
    await page.click("#sh-close");
    await page.evaluate(async () => {
      const { music } = await import("/assets/main.js");
      music.currentSettings.droneSamplePath = "/nonexistent/tone.wav";
    });
    await page.clock.runFor(10_000);
    await resetCommands();
    await music("openShrutiBox");
    await page.click("#sh-toggle");
    // The message stays until the first copy goes out and the status turns to the playing summary.
    await page.waitForFunction(() => window.__cmds.some((c) => c.frames === 57_330), null, { timeout: 60_000 });
    assert.equal(await page.textContent("#sh-status"), "could not load that recording — using synth");
    await page.clock.runFor(2300);
    await page.waitForFunction(() => window.__cmds.some((c) => c.frames === 7_938_000), null, { timeout: 60_000 });
    await page.click("#sh-toggle");
    await page.click("#sh-close");
  });

  it("stops the live drone's scheduling and closes its context, twice without harm", async () => {
    const state = await page.evaluate(async () => {
      const { music } = await import("/assets/main.js");
      const closed = [];
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        close() {
          closed.push(true);
          return super.close();
        }
      };
      const stop = music.startLiveDrone(261.63, "Ni", 0);
      window.AudioContext = Real;
      stop();
      stop();
      window.AudioContext = class {
        constructor() {
          throw new Error("no device");
        }
      };
      const none = music.startLiveDrone(220);
      window.AudioContext = Real;
      none();
      return closed.length;
    });
    assert.equal(state, 1);
  });

  it("typesets the block and saves it as SVG and PNG", async () => {
    await page.click("#previewBtn");
    await page.waitForSelector("#preview .cn-block");
    const typeset = page.locator("#preview .cn-btn", { hasText: "▦ Typeset" });
    assert.equal(await typeset.getAttribute("title"), "Publication SVG/PNG (+ Western staff)");
    await typeset.click();
    await page.waitForSelector("#ty-frame svg");
    assert.match(await page.textContent("#ty-frame + div"), /with Western staff/);
    const svgPath = join(folder, "out.svg");
    const pngPath = join(folder, "out.png");
    await control(bridge, "/__test/dialog", { save: [svgPath, pngPath] });
    await page.click("#ty-svg");
    await waitForStatus(page, "exported SVG");
    execFileSync("xmllint", ["--noout", svgPath]);
    assert.match(await readFile(svgPath, "utf8"), /A &amp; &lt;B&gt;/);
    await page.click("#ty-png");
    await waitForStatus(page, "exported PNG");
    const [w, h] = execFileSync("identify", ["-format", "%w %h", pngPath], { encoding: "utf8" }).split(" ").map(Number);
    const svg = await music("buildScoreSvg", await music("parseScore", NOTE.split("```carnatic\n")[1].split("```")[0]));
    const m = /width="(\d+)" height="(\d+)"/.exec(svg);
    assert.deepEqual([w, h], [2 * Number(m[1]), 2 * Number(m[2])]);
    assert.ok((await commands()).some((c) => c.cmd === "write_bytes" && c.typed === true));
    await page.click("#ty-close");
  });

  it("inserts a transformed copy and a copy with typed sahitya at the caret", async () => {
    const end = (await editorText()).length;
    await setCaret(end);
    await page.locator("#preview .cn-btn", { hasText: "⇄ Transform" }).click();
    assert.equal(await page.textContent("#tf-raga option"), "— keep Mohanam —");
    await page.selectOption("#tf-oct", "-1");
    await page.click("#tf-go");
    await waitForStatus(page, "inserted transformed copy");
    let text = await editorText();
    assert.match(text.slice(end), /Sw: S- R- G- P- \| D- S \| R1- N3-- \|\|/);
    await setCaret(text.length);
    await page.locator("#preview .cn-btn", { hasText: "✎ Sahitya" }).first().click();
    const inputs = page.locator("#sy-rows input");
    assert.equal(await inputs.count(), 8);
    await page.keyboard.type("ta ka");
    await page.keyboard.press("Enter");
    await page.keyboard.type("_");
    await page.click("#sy-go");
    await waitForStatus(page, "inserted notation with sahitya");
    text = await editorText();
    assert.match(text, /Sa: taka _ ga pa da sa ri ni\n```\n$/);
  });

  it("writes with the cell grid, palette, guided composition and new sangati", async () => {
    const before = (await editorText()).length;
    await setCaret(before);
    await music("openCellEntry");
    await music("openCellEntry");
    const grids = page.locator("[id='ce-grid']");
    assert.equal(await grids.count(), 2);
    await grids.nth(1).click();
    await page.keyboard.type("srgmpdnss");
    await page.keyboard.press("Enter");
    await waitForStatus(page, "inserted avartana — grid cleared");
    assert.ok((await editorText()).endsWith("S R G M | P D | N S ||\n"));
    await page.locator("[id='ce-tala']").first().selectOption({ index: 0 });
    await page.locator("[id='ce-count']").first().fill("1e9");
    await page.locator("[id='ce-count']").first().dispatchEvent("change");
    assert.equal(await page.locator("[id='ce-grid'] >> nth=0").locator(".ce-cell").count(), 64);
    // The later panel lies over the earlier one.
    while ((await page.locator("[id='ce-close']").count()) > 0) await page.locator("[id='ce-close']").last().click();

    await music("openNotePalette");
    await page.click(".pl-oct[data-o='1']");
    await page.click(".pl-sw[data-s='R2']");
    await page.click(".pl-g[data-s='~']");
    assert.ok((await editorText()).endsWith(" R2+~"));
    await page.click("#pl-undo");
    await waitForStatus(page, "use ⌘Z to undo palette inserts");
    await page.click("#pl-close");

    await setCaret((await editorText()).length);
    await music("openNewComposition");
    await page.fill("#nc-raga", "Hamsadhwani");
    await page.selectOption("#nc-jaathi", "3");
    await page.selectOption("#nc-kale", "2");
    await page.click("#nc-go");
    await waitForStatus(page, "inserted Adi grid (14 aksharas/avartana)");
    assert.match(await editorText(), /raga: Hamsadhwani\ntala: Adi\ngati: 3\nprovenance: user-authored\n\nsection: Pallavi\nSw: , , , , , , \| , , , , \| , , , , \|\|/);

    const text = await editorText();
    await setCaret(text.indexOf("Sa: sa ri ga"));
    await runCommand("carnatic.sangatiDup");
    await waitForStatus(page, "added sangati 1 — edit the copy; the differences highlight automatically");
    assert.match(await editorText(), /Sa: sa ri ga pa da sa ri ni\nsangati: 1\nS R G P \| D S\+ \| R1 N3- \|\|\n/);
  });

  it("refuses a syllable that the lyric line would read as a bar or a comment, and keeps the dialog open", async () => {
    const before = await editorText();
    await page.locator("#preview .cn-btn", { hasText: "✎ Sahitya" }).first().click();
    await page.keyboard.type("ta");
    await page.keyboard.press("Enter");
    await page.keyboard.type("//");
    await page.click("#sy-go");
    await waitForStatus(page, 'syllable 2 cannot be written: "|" and "||" are bars and "//" starts a comment');
    assert.equal(await editorText(), before);
    assert.equal(await page.evaluate(() => [...document.querySelectorAll("#sy-rows input")].indexOf(document.activeElement)), 1);
    await page.keyboard.type("||");
    await page.evaluate(() => (document.getElementById("status").textContent = ""));
    await page.click("#sy-go");
    await waitForStatus(page, 'syllable 2 cannot be written: "|" and "||" are bars and "//" starts a comment');
    await page.keyboard.type("ri");
    await page.click("#sy-go");
    await waitForStatus(page, "inserted notation with sahitya");
    // One new lyric line, the two typed syllables first; which block the first button copies depends
    // on where earlier tests inserted theirs.
    const lyrics = (text) => text.split("\n").filter((line) => line.startsWith("Sa: ta ri "));
    const written = await editorText();
    assert.equal(lyrics(written).length - lyrics(before).length, 1, JSON.stringify(lyrics(written)));
  });

  it("puts each whole new block after the block the caret is in, and a transcription that heard nothing as a remark", async () => {
    const start = await editorText();
    const firstBlock = start.slice(0, start.indexOf("\n```\n", start.indexOf("```carnatic")) + 4);
    const inside = () => setCaret(firstBlock.indexOf("section: Pallavi") + 3);
    const inserts = [
      ["transcription", () => page.evaluate(async () => (await import("/assets/main.js")).music.insertTranscription(new Float32Array(16000), { sa: 0, ragaName: "", talaName: "", bpm: 0, hdSeparation: false })), "transcription inserted — please verify (Sa auto ≈ 261.6 Hz)"],
      ["kanakku", async () => {
        await runCommand("carnatic.kanakku");
        await page.locator("#kk-list button", { hasText: "⤵ Insert" }).first().click();
        await page.click("#kk-close");
      }, /^inserted: /],
      ["varisai", async () => {
        await runCommand("carnatic.varisai");
        await page.click("#vr-ins");
      }, "inserted varisai set in Mayamalavagowla"],
      ["composition", async () => {
        await music("openNewComposition");
        await page.click("#nc-go");
      }, "inserted Adi grid (8 aksharas/avartana)"],
    ];
    for (const [name, insert, status] of inserts) {
      await inside();
      await page.evaluate(() => (document.getElementById("status").textContent = ""));
      await insert();
      if (typeof status === "string") await waitForStatus(page, status);
      // From the page's log of statuses: a later status may already have replaced this one.
      else await page.waitForFunction((re) => window.__statusLog.slice(window.__statusSeen).some((line) => new RegExp(re).test(line)), status.source);
      const text = await editorText();
      assert.ok(text.startsWith(`${firstBlock}\n\`\`\`carnatic\n`), `${name}: ${JSON.stringify(text.slice(firstBlock.length - 40, firstBlock.length + 40))}`);
    }
    await runCommand("carnatic.insert.example");
    assert.ok((await editorText()).startsWith(firstBlock));
    const text = await editorText();
    assert.equal(text.match(/^```carnatic$/gm).length - start.match(/^```carnatic$/gm).length, 5);
    // Every block is a grid of its own in the preview; none is left as code.
    await page.clock.runFor(2000);
    await page.waitForFunction((n) => document.querySelectorAll("#preview .cn-block").length === n, text.match(/^```carnatic$/gm).length);
    assert.equal(await page.locator("#preview pre").count(), 0);
    const heardNothing = page.locator("#preview .cn-block", { has: page.locator(".cn-remark") });
    assert.equal(await heardNothing.locator(".cn-remark").textContent(), "(no clear pitch detected)");
    assert.equal(await heardNothing.locator(".cn-btns, .cn-sw").count(), 0);
    const marked = await music("findBadSwaras", text);
    const remarkAt = text.indexOf("Sw: (no clear pitch detected)");
    assert.deepEqual(marked.filter((m) => m.from >= remarkAt && m.to <= remarkAt + 30), []);
  });

  it("plays only the second of two scale presses, calling back its swaras", async () => {
    await page.clock.runFor(10_000);
    await resetCommands();
    const calls = await page.evaluate(async () => {
      const { music } = await import("/assets/main.js");
      const heard = [];
      const raga = music.ragaByKey.get("mohanam");
      // A sound just ended: the output is warm and the lead-in short.
      music.markAudioBusy(0);
      const first = music.playRagaScale(raga, 261.63, (name) => heard.push(`1:${name}`));
      const second = music.playRagaScale(raga, 261.63, (name, i) => heard.push(`2:${name}:${i}`));
      await Promise.all([first, second]);
      window.__heard = heard;
      return heard.length;
    });
    assert.equal(calls, 0);
    const plays = (await sound()).filter((c) => c.cmd === "play_audio");
    assert.equal(plays.length, 1);
    assert.equal(plays[0].frames, 159_863);
    await page.clock.runFor(7300);
    const heard = await page.evaluate(() => window.__heard);
    assert.deepEqual(heard.slice(0, 2), ["2:S:0", "2:R2:1"]);
    assert.equal(heard.length, 12);
    assert.equal(heard.at(-1), "2::-1");
  });

  it("shows the guides and the About note", async () => {
    await runCommand("carnatic.gamakaGuide");
    const rows = await page.$$eval(".gg-d", (bs) => bs.map((b) => b.dataset.s));
    assert.deepEqual(rows, ["~", "^", "/", "\\", "w"]);
    await page.click("#gg-close");
    await runCommand("carnatic.help");
    const text = await page.locator("#ch-close").locator("xpath=..").locator("xpath=..").textContent();
    for (const part of ["Quick start", "Tools — Reference", "〜 Gamaka guide", "Per block: MIDI, MusicXML, LilyPond, WAV."]) assert.ok(text.includes(part), part);
    await page.click("#ch-close");
    await page.click("#aboutBtn");
    assert.match(await page.textContent(".about-note"), /^The built-in tanpura loop of the music tools is rendered by Quorin's own string model when Quorin is built; it contains no outside recording\./);
  });
});
