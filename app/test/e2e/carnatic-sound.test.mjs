// Notation blocks heard and exported on the real page and the real sound and file commands: the play
// button's WAV and highlight, speed and percussion, a konnakkol row, each instrument at its pitch
// and the flute on every swara of two octaves, the four exports read by the programs that open
// them, and the tools' dialogs in Chromium.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, readIpcRequests, startBridge, waitForStatus } from "./harness.mjs";
import { centsOff, measurePitch } from "../shared/measure-pitch.mjs";

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "fixtures");

const NOTE = `# Songs

\`\`\`carnatic
raga: Mohanam
tala: Adi
tempo: 120
S R G P | D S+ | R+ S+ ||
\`\`\`

\`\`\`carnatic
tala: Adi
tempo: 60
percussion: on
S , , , , , , , ||
\`\`\`

\`\`\`hindustani
taal: Teentaal
tempo: 60
percussion: tabla
S , , , , , , , , , , , , , , , ||
\`\`\`

\`\`\`carnatic
tempo: 60
gati: 4
Ko: Ta ka di mi | Tha2 ||
\`\`\`

\`\`\`carnatic
kriti: q\\"#(display (* 1111 3))#" & <Co>
raga: Kalyani
composer: Some \\ One
tala: Adi
tempo: 100
provenance: user-transcribed (by ear
S , R G | ( M P ) D N | S+ ; ||
Sa: ta _ 2 #(display(*1111*3)) { _ ga
\`\`\`
`;

/** The WAV's format and its samples as numbers in [-1, 1). */
function readWav(bytes) {
  const b = Buffer.from(bytes);
  assert.equal(b.toString("latin1", 0, 4), "RIFF");
  const channels = b.readUInt16LE(22);
  const rate = b.readUInt32LE(24);
  const dataSize = b.readUInt32LE(40);
  const samples = new Float32Array(dataSize / 2);
  for (let i = 0; i < samples.length; i++) samples[i] = b.readInt16LE(44 + 2 * i) / 32768;
  return { channels, rate, frames: dataSize / 2 / channels, samples, length: b.length };
}

const rms = (x, from, to) => {
  let s = 0;
  for (let i = from; i < to; i++) s += x[i] * x[i];
  return Math.sqrt(s / Math.max(1, to - from));
};

/** The lead-in a WAV of `seconds` of content starts with: cold or warm, nothing else. */
function leadInOf(wav, seconds) {
  // Within a frame: the page adds up the lead-in and the notes in its own order before rounding up.
  const lead = [0.35, 2.3].find((l) => Math.abs(wav.frames - Math.round((l + seconds) * 44100)) <= 1);
  assert.ok(lead !== undefined, `${wav.frames} frames is no lead-in plus ${seconds} s`);
  return lead;
}

/** How much louder the 40 ms after t are than the 40 ms before. */
function onsetRatio({ samples, rate }, t) {
  const at = Math.round(t * rate);
  const w = Math.round(0.04 * rate);
  return rms(samples, at + 40, at + w) / Math.max(1e-9, rms(samples, at - w, at - 40));
}

/**
 * Runs in the page before its scripts: keeps each command the page sends to the bridge (a Blob or
 * binary request body, which the browser's request events do not show), byte arrays as bytes.
 */
function recordIpc() {
  window.__ipcLog = [];
  const realFetch = window.fetch;
  window.fetch = async function (input, init) {
    if (String(input).endsWith("/__ipc") && init?.body) {
      for (const request of await window.__ipcRequests(init)) {
        const bytes = request.args?.bytes;
        window.__ipcLog.push({ cmd: request.cmd, bytes: bytes instanceof Uint8Array ? bytes : null });
      }
    }
    return realFetch.call(this, input, init);
  };
}

describe("notation playback and exports", { timeout: 180_000 }, () => {
  let folder, bridge, browser, page;
  const music = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js")).music[n](...a), [name, args]);
  const block = (i) => page.locator("#preview .cn-block").nth(i);
  const sentCount = () => page.evaluate(() => window.__ipcLog.length);
  const commandsSince = (from) => page.evaluate((n) => window.__ipcLog.slice(n).map((c) => c.cmd), from);
  /** The WAV of the first play_audio sent after request `from`, once it went out. */
  const playedSince = async (from) => {
    const handle = await page.waitForFunction((n) => window.__ipcLog.slice(n).find((c) => c.cmd === "play_audio")?.bytes, from, { timeout: 20_000 });
    return readWav(await handle.evaluate((bytes) => Array.from(bytes)));
  };
  const stopSince = (from) => page.waitForFunction((n) => window.__ipcLog.slice(n).some((c) => c.cmd === "stop_audio"), from);

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-sound-"));
    await writeFile(join(folder, "songs.md"), NOTE);
    bridge = await startBridge();
    browser = await openBrowser();
    page = browser.page;
    await page.context().addInitScript(readIpcRequests);
    await page.context().addInitScript(recordIpc);
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
    await page.evaluate(async (path) => {
      const main = await import("/assets/main.js");
      await main.openPath(path);
      await main.togglePreview(true);
    }, join(folder, "songs.md"));
    await page.waitForFunction(() => document.querySelectorAll("#preview .cn-block").length === 5);
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("starts a play in the page's first seconds after the short lead-in", async () => {
    const fresh = await page.context().newPage();
    try {
      await fresh.goto(bridge.url);
      await fresh.waitForSelector("body[data-ready=true]");
      const at = await fresh.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        const now = performance.now();
        await music.playScore(music.parseScore("tempo: 120\nS R"));
        return now;
      });
      assert.ok(at < 6000, `the page took ${at} ms to be ready`);
      const handle = await fresh.waitForFunction(() => window.__ipcLog.find((c) => c.cmd === "play_audio")?.bytes);
      // 0.35 s of lead-in, two swaras of half a second, 0.4 s of tail.
      assert.equal(readWav(await handle.evaluate((bytes) => Array.from(bytes))).frames, Math.ceil((0.35 + 2 * 0.5 + 0.4) * 44100));
      await fresh.evaluate(async () => (await import("/assets/main.js")).music.stopPlayback());
    } finally {
      await fresh.close();
    }
  });

  it("plays a block: stop, one WAV after a cold lead-in, the highlight walking the swaras, then idle", async () => {
    // Cold: the page has been silent since it loaded more than 6 s ago.
    await page.waitForFunction(() => performance.now() > 6000, null, { timeout: 10_000 });
    const playButton = block(0).locator(".cn-btn").first();
    assert.equal(await playButton.textContent(), "▶ Play");
    await page.evaluate(() => {
      window.__walk = [];
      const cells = [...document.querySelectorAll("#preview .cn-block")[0].querySelectorAll(".cn-sw")];
      new MutationObserver(() => {
        const at = cells.findIndex((c) => c.classList.contains("cn-playing"));
        if (at !== window.__walk.at(-1)) window.__walk.push(at);
      }).observe(document.querySelector("#preview .cn-block"), { attributes: true, subtree: true, attributeFilter: ["class"] });
    });
    const from = await sentCount();
    await playButton.click();
    assert.equal(await playButton.textContent(), "■ Stop");
    await waitForStatus(page, "♪ rendering 8 notes · veena…");
    const wav = await playedSince(from);
    assert.deepEqual((await commandsSince(from)).slice(0, 2), ["stop_audio", "play_audio"]);
    assert.deepEqual([wav.channels, wav.rate], [1, 44100]);
    // 2.3 s of lead-in, eight swaras of half a second, 0.4 s of tail.
    assert.equal(wav.frames, Math.ceil((2.3 + 8 * 0.5 + 0.4) * 44100));
    await waitForStatus(page, "▶ playing 8 notes · veena");
    await page.waitForFunction(() => window.__walk.includes(3));
    await page.screenshot({ path: process.env.QUORIN_SCREENSHOT ?? join(folder, "playing.png") });
    await page.waitForFunction(() => document.querySelector("#preview .cn-btn").textContent === "▶ Play", null, { timeout: 15_000 });
    // The highlight lasts 0.3 s past the pass, then clears.
    await page.waitForFunction(() => window.__walk.at(-1) === -1);
    assert.deepEqual(await page.evaluate(() => window.__walk), [0, 1, 2, 3, 4, 5, 6, 7, -1]);
    assert.equal(await page.textContent("#status"), "");
    assert.equal(await page.locator("#preview .cn-playing").count(), 0);
  });

  it("plays warm right after, at the speed set beside the button, and stops on a second click", async () => {
    const speed = block(0).locator(".cn-speed input");
    await speed.fill("2");
    assert.equal(await block(0).locator(".cn-speed-v").textContent(), "2×");
    // Half speed keeps the block playing long enough for the stop below, however loaded the machine.
    await speed.fill("0.5");
    assert.equal(await block(0).locator(".cn-speed-v").textContent(), "0.5×");
    const button = block(0).locator(".cn-btn").first();
    const from = await sentCount();
    // As if the last sound had just ended (on a loaded machine the click may come later than 6 s).
    await music("markAudioBusy", 0);
    await button.click();
    // The WAV is read back after the stop: on a loaded machine that alone can outlast the block.
    await page.waitForFunction((n) => window.__ipcLog.slice(n).some((c) => c.cmd === "play_audio"), from, { timeout: 20_000 });
    const before = await sentCount();
    await waitForStatus(page, "▶ playing 8 notes · veena");
    await button.click();
    assert.equal(await button.textContent(), "▶ Play");
    assert.equal(await page.textContent("#status"), "");
    await stopSince(before);
    const wav = await playedSince(from);
    assert.equal(wav.frames, Math.ceil((0.35 + 8 * 1 + 0.4) * 44100));
  });

  for (const [name, index, beats] of [["mridangam on Adi", 1, 8], ["tabla on Teentaal", 2, 16]]) {
    it(`strikes the ${name} on every beat`, async () => {
      const from = await sentCount();
      await block(index).locator(".cn-btn").first().click();
      const wav = await playedSince(from);
      const lead = leadInOf(wav, beats + 0.4);
      for (let n = 1; n < beats; n++) assert.ok(onsetRatio(wav, lead + n) > 1.5, `beat ${n}: ${onsetRatio(wav, lead + n)}`);
      await music("stopPlayback");
    });
  }

  it("plays a konnakkol row on the mridangam", async () => {
    const from = await sentCount();
    await block(3).locator(".cn-kb").click();
    const wav = await playedSince(from);
    // Five sollus of 0.25 s at tempo 60 and gati 4 (Tha held for two), then 0.6 s.
    const lead = leadInOf(wav, 6 * 0.25 + 0.6);
    for (const t of [0, 0.25, 0.5, 0.75, 1]) assert.ok(onsetRatio(wav, lead + t) > 3, `pulse at ${t}`);
  });

  for (const instrument of ["veena", "violin", "flute", "harmonium", "sine"]) {
    it(`sounds a ${instrument} note at its pitch`, async () => {
      for (const hz of [261.63, 784.89]) {
        const bytes = await page.evaluate(
          async ([name, freq]) => {
            const { music } = await import("/assets/main.js");
            music.setCurrentSettings({ ...music.currentSettings, instrument: name });
            const wav = await music.renderNotesToWav([{ freq, at: 0.05, dur: 1 }], 1.5);
            return Array.from(wav);
          },
          [instrument, hz],
        );
        const wav = readWav(bytes);
        const measured = measurePitch(wav.samples, wav.rate, { from: Math.round(0.3 * wav.rate), span: Math.round(0.55 * wav.rate) });
        assert.ok(Math.abs(centsOff(measured, hz)) < 15, `${instrument} at ${hz} Hz sounds ${measured.toFixed(2)} Hz (${centsOff(measured, hz).toFixed(1)} cents)`);
      }
    });
  }

  it("plays the flute on pitch from mandra Sa to tara Sa, without DC", async () => {
    for (const sa of [196, 261.63, 349.23]) {
      // Every swarasthana from S. to S+, one a second.
      const notes = Array.from({ length: 25 }, (_, k) => ({ freq: sa * 2 ** ((k - 12) / 12), at: 0.05 + k, dur: 0.8 }));
      const bytes = await page.evaluate(async (list) => {
        const { music } = await import("/assets/main.js");
        music.setCurrentSettings({ ...music.currentSettings, instrument: "flute" });
        return Array.from(await music.renderNotesToWav(list, list.length + 0.5));
      }, notes);
      const { samples, rate } = readWav(bytes);
      const off = notes
        .map(({ freq, at }) => {
          // Two whole cycles of the vibrato, after the attack.
          const heard = measurePitch(samples, rate, { from: Math.round((at + 0.15) * rate), span: Math.round(0.4 * rate), fmin: freq / 1.5, fmax: freq * 1.5 });
          return { freq, cents: centsOff(heard, freq) };
        })
        .filter(({ cents }) => !(Math.abs(cents) < 5))
        .map(({ freq, cents }) => `${freq.toFixed(2)} Hz: ${cents.toFixed(1)} cents`);
      assert.deepEqual(off, [], `Sa ${sa}`);
      const peak = samples.reduce((m, x) => Math.max(m, Math.abs(x)), 0);
      const mean = samples.reduce((m, x) => m + x, 0) / samples.length;
      assert.ok(peak > 0.1 && Math.abs(mean) < 0.01 * peak, `Sa ${sa}: mean ${mean}, peak ${peak}`);
    }
    await page.evaluate(async () => {
      const { music } = await import("/assets/main.js");
      music.setCurrentSettings({ ...music.currentSettings, instrument: "veena" });
    });
  });

  describe("exports", () => {
    const exportTo = async (label, file) => {
      const target = join(folder, "out", file);
      await control(bridge, "/__test/dialog", { save: [target] });
      await block(4).getByText(label).click();
      return target;
    };

    it("writes a MIDI file that mido reads", async () => {
      const target = await exportTo("⬇ MIDI", "song.mid");
      await waitForStatus(page, "exported MIDI");
      const read = execFileSync("/usr/bin/python3", [
        "-c",
        "import mido,sys\nm=mido.MidiFile(sys.argv[1])\nprint(m.type, m.ticks_per_beat, [(x.type, getattr(x,'note',None), x.time) for x in m.tracks[0] if x.type in ('note_on','note_off','set_tempo')])",
        target,
      ]).toString();
      assert.match(read, /^0 480 \[\('set_tempo', None, 0\), \('note_on', 60, 0\), \('note_off', 60, 960\), \('note_on', 62, 0\)/);
      const call = (await control(bridge, "/__test/dialog-calls")).filter((c) => c.dialog === "save").at(-1);
      assert.deepEqual(call.options, { defaultPath: "q-display-1111-3-Co-.mid", filters: [{ name: "MIDI", extensions: ["mid"] }] });
    });

    it("writes LilyPond source that lilypond engraves without running the title or the words", async () => {
      const target = await exportTo("⬇ LilyPond", "song.ly");
      await waitForStatus(page, "exported LilyPond");
      const run = spawnSync("lilypond", ["--loglevel=WARN", "-o", join(folder, "out", "song"), target], { encoding: "utf8" });
      assert.equal(run.status, 0, run.stderr);
      assert.equal(run.stderr, "");
      assert.doesNotMatch(run.stdout, /3333/);
      const text = await readFile(target, "utf8");
      assert.match(text, /^% provenance: user-transcribed \(by ear\)$/m);
      assert.match(text, /words = \\lyricmode \{ "ta" "2" "#\(display\(\*1111\*3\)\)" "\{" _ "ga" _ _ \}/);
    });

    it("writes MusicXML that the document type accepts", async () => {
      const target = await exportTo("⬇ MusicXML", "song.musicxml");
      await waitForStatus(page, "exported MusicXML");
      const run = spawnSync("xmllint", ["--nonet", "--noout", "--valid", target], {
        encoding: "utf8",
        env: { ...process.env, XML_CATALOG_FILES: join(fixtures, "musicxml-catalog.xml") },
      });
      assert.equal(run.status, 0, run.stderr);
      assert.match(await readFile(target, "utf8"), /<work-title>q\\"#\(display \(\* 1111 3\)\)#" &amp; &lt;Co&gt;<\/work-title>/);
    });

    it("writes a WAV of the melody that soxi reads", async () => {
      const target = await exportTo("⬇ WAV", "song.wav");
      await waitForStatus(page, "rendering WAV…");
      await waitForStatus(page, "exported WAV");
      const info = (flag) => execFileSync("soxi", [flag, target]).toString().trim();
      assert.deepEqual([info("-r"), info("-c"), info("-b")], ["22050", "1", "16"]);
      // Ten beats at 100 bpm from 0.05 s, then 0.4 s.
      assert.equal(Number(info("-s")), Math.ceil((0.05 + 10 * 0.6 + 0.4) * 22050));
    });

    it("says nothing when the dialog is cancelled, takes back what it was rendering, and gives the native error when the write fails", async () => {
      await control(bridge, "/__test/dialog", { save: [null] });
      await page.evaluate(() => (document.getElementById("status").textContent = ""));
      await block(4).getByText("⬇ MIDI").click();
      await page.waitForTimeout(300);
      assert.equal(await page.textContent("#status"), "");
      const cancelRendered = [
        ["rendering WAV…", () => block(4).getByText("⬇ WAV").click()],
        [
          "rendering PNG…",
          () =>
            page.evaluate(async () => {
              const { music } = await import("/assets/main.js");
              await music.exportPng(music.parseScore("S R G"));
            }),
        ],
      ];
      for (const [rendering, start] of cancelRendered) {
        await control(bridge, "/__test/dialog", { save: [null] });
        await start();
        await waitForStatus(page, rendering);
        await waitForStatus(page, "", { timeout: 10_000 });
        assert.equal(await page.textContent("#status"), "");
      }
      await writeFile(join(folder, "blocker"), "a file, not a folder");
      await control(bridge, "/__test/dialog", { save: [join(folder, "blocker", "song.mid")] });
      await block(4).getByText("⬇ MIDI").click();
      await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("MIDI export error: "));
      assert.match(await page.textContent("#status"), /^MIDI export error: .*\(os error 20\)$/);
    });
  });

  describe("dialogs", () => {
    it("picks files through the chooser and decodes a WAV to 16 kHz; an undecodable file gives null and no open context", async () => {
      const wavBytes = Buffer.from(await music("encodeWav", [Array.from({ length: 44100 }, (_, i) => 0.3 * Math.sin(i / 10))], 44100));
      const chooser = page.waitForEvent("filechooser");
      const picked = page.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        const files = await music.pickAudioFiles("<b>Pick a recording</b>", true);
        const opened = [];
        const Real = window.AudioContext;
        window.AudioContext = class extends Real {
          constructor(...a) {
            super(...a);
            opened.push(this);
          }
        };
        try {
          const decoded = await Promise.all(files.map((f) => music.decodeAudioFile16k(f)));
          return { names: files.map((f) => f.name), lengths: decoded.map((d) => (d === null ? null : d.length)), states: opened.map((c) => c.state) };
        } finally {
          window.AudioContext = Real;
        }
      });
      await page.click("#pk-go");
      await (await chooser).setFiles([
        { name: "tone.wav", mimeType: "audio/wav", buffer: wavBytes },
        { name: "junk.wav", mimeType: "audio/wav", buffer: Buffer.from("not audio at all") },
      ]);
      const result = await picked;
      assert.deepEqual(result.names, ["tone.wav", "junk.wav"]);
      assert.deepEqual(result.lengths, [16000, null]);
      assert.deepEqual(result.states, ["closed", "closed"]);
      assert.equal(await page.locator('input[type="file"]').count(), 0);
    });

    it("closes a modal on its backdrop only, drags a panel no further than the left and top edges, and runs an action after its box closed", async () => {
      await page.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        window.__frames = { modal: music.openModal("<p>inside</p>"), panel: music.openFloatingPanel("<p>panel</p>") };
      });
      const box = await page.evaluate(() => {
        const r = window.__frames.modal.box.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width };
      });
      await page.mouse.click(box.x + 3, box.y + 3);
      assert.equal(await page.evaluate(() => window.__frames.modal.box.isConnected), true);
      await page.mouse.click(box.x + box.w + 20, box.y + 300);
      assert.equal(await page.evaluate(() => window.__frames.modal.box.isConnected), false);

      const handle = await page.evaluate(() => {
        const r = window.__frames.panel.box.previousElementSibling.getBoundingClientRect();
        return { x: r.left + 20, y: r.top + 5 };
      });
      await page.mouse.move(handle.x, handle.y);
      await page.mouse.down();
      await page.mouse.move(handle.x - 2000, handle.y - 2000, { steps: 4 });
      await page.mouse.up();
      const pinned = await page.evaluate(() => {
        const { style } = window.__frames.panel.box.parentElement;
        return [style.left, style.top, style.right];
      });
      assert.deepEqual(pinned, ["0px", "0px", "auto"]);
      await page.evaluate(() => window.__frames.panel.close());

      await page.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        const first = music.showMessage("Done", "<i>ok</i>", { label: "Again", run: () => (window.__second = music.showMessage("Second", "again")) });
        window.__first = first;
      });
      await page.locator("#nt-act").click();
      assert.deepEqual(await page.evaluate(() => [window.__first.box.isConnected, window.__second.box.isConnected]), [false, true]);
      await page.evaluate(() => window.__second.close());
    });

    it("resamples to 16 kHz: the same array at 16 kHz, nothing from nothing, a second of 44.1 kHz as 16,000 samples", async () => {
      const result = await page.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        const at16k = new Float32Array(100);
        const tone = Float32Array.from({ length: 44100 }, (_, i) => Math.sin((2 * Math.PI * 440 * i) / 44100));
        const resampled = await music.resampleMono16k(tone, 44100);
        return {
          same: (await music.resampleMono16k(at16k, 16000)) === at16k,
          empty: (await music.resampleMono16k(new Float32Array(0), 44100)).length,
          length: resampled.length,
          samples: Array.from(resampled),
        };
      });
      const { samples, ...rest } = result;
      assert.deepEqual(rest, { same: true, empty: 0, length: 16000 });
      assert.ok(Math.abs(centsOff(measurePitch(samples, 16000, { from: 2000, span: 8000 }), 440)) < 2);
    });

    it("ran without page errors", () => {
      assert.deepEqual(browser.errors, []);
    });
  });
});
