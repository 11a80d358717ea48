// Recordings turned into notation on the real page, the real file and separation commands and
// Chromium's fake microphone: transcription from a file, a take and the voice separation, batch
// notes that never replace a file, raga identification and comparison, the tuner and learn-along.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, openMicBrowser, startBridge, waitForStatus } from "./harness.mjs";
import { testModel } from "./onnx-test-models.mjs";

const SA = 261.63;
// Mohanam up and down, one swara every half second.
const MELODY = [0, 2, 4, 7, 9, 12, 9, 7, 4, 2, 0];
const MELODY_SWARAS = ["S", "R2", "G3", "P", "D2", "S+", "D2", "P", "G3", "R2", "S"];
const shots = process.env.QUORIN_SHOTS;

/** The swaras of a Sw: row, bars and holds dropped, glide marks removed. */
const swarasOf = (block) =>
  /^Sw: (.*)$/m
    .exec(block)[1]
    .split(" ")
    .filter((t) => !["|", "||", ","].includes(t))
    .map((t) => t.replace(/~$/, ""));

describe("music analysis", { timeout: 240_000 }, () => {
  let folder, bridge, browser, page;
  const fixtures = {};
  const music = (name, ...args) => page.evaluate(async ([n, a]) => (await import("/assets/main.js")).music[n](...a), [name, args]);
  const editorText = () => page.evaluate(async () => (await import("/assets/main.js")).mainEditorText());
  const inDialog = (id) => page.locator(`[id="${id}"]`);
  /** Opens a tool by its entry point and picks `files` ({name, buffer}) through its chooser. */
  const pick = async (entry, files) => {
    await page.evaluate(async (e) => void (await import("/assets/main.js")).music[e](), entry);
    const chooser = page.waitForEvent("filechooser");
    // A learn-along panel floats above the picker; the button is reached beneath it.
    await page.locator('[id="pk-go"]').dispatchEvent("click");
    await (await chooser).setFiles(files.map((f) => ({ mimeType: "audio/wav", ...f })));
  };
  const setSettings = (patch) => page.evaluate(async (p) => {
    const { music } = await import("/assets/main.js");
    music.setCurrentSettings({ ...music.currentSettings, ...p });
  }, patch);
  const clearNote = () => page.evaluate(async () => {
    const view = (await import("/assets/main.js")).mainEditorView();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: "" } });
  });

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-analysis-"));
    await writeFile(join(folder, "varnam.md"), "# my varnam\n");
    await writeFile(join(folder, "draft.md"), "");
    bridge = await startBridge();
    browser = await openBrowser();
    page = browser.page;
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: bridge.origin });
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
    await control(bridge, "/__test/dialog", { open: [folder] });
    await page.click("#openFolderBtn");
    await page.waitForFunction(() => /^vault: \d+ files$/.test(document.getElementById("status")?.textContent ?? ""));
    await page.evaluate(async (path) => (await import("/assets/main.js")).openPath(path), join(folder, "draft.md"));
    const made = await page.evaluate(
      async ([sa, melody]) => {
        const { music } = await import("/assets/main.js");
        music.setCurrentSettings({ ...music.currentSettings, instrument: "violin" });
        const notes = melody.map((s, i) => ({ freq: sa * 2 ** (s / 12), at: 0.1 + i * 0.5, dur: 0.45 }));
        const melodyWav = await music.renderNotesToWav(notes, 0.3 + melody.length * 0.5);
        const silence = music.encodeWav([new Float32Array(16000)], 16000);
        const long = music.encodeWav([new Float32Array(149 * 8000)], 8000);
        return [melodyWav, silence, long].map((b) => Array.from(b));
      },
      [SA, MELODY],
    );
    [fixtures.melody, fixtures.silence, fixtures.long] = made.map((b) => Buffer.from(b));
    fixtures.garbage = Buffer.from("ID3 this is no audio at all");
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("transcribes a picked file with Sa, raga, tala and tempo given into a block at the cursor", async () => {
    await clearNote();
    await setSettings({ defaultRaga: "<b>x</b>", defaultTala: "Adi" });
    await page.evaluate(async () => (await import("/assets/main.js")).music.openTranscribeDialog());
    // Settings text is a field value, never markup.
    assert.equal(await inDialog("tr-raga").inputValue(), "<b>x</b>");
    assert.equal(await inDialog("tr-raga-hint").textContent(), "• custom (no snapping)");
    assert.equal(await inDialog("tr-tala-hint").textContent(), "✓ known");
    await inDialog("tr-sa").selectOption("261.63");
    await inDialog("tr-raga").fill("Mohanam");
    assert.equal(await inDialog("tr-raga-hint").textContent(), "✓ known");
    await inDialog("tr-bpm").fill("120");
    if (shots) await page.screenshot({ path: join(shots, "transcribe-dialog.png") });
    const chooser = page.waitForEvent("filechooser");
    await inDialog("tr-file").click();
    await (await chooser).setFiles({ name: "melody.wav", mimeType: "audio/wav", buffer: fixtures.melody });
    await waitForStatus(page, "transcription inserted — please verify", { timeout: 20_000 });
    const text = await editorText();
    assert.match(text, /^\n```carnatic\nraga: Mohanam\ntala: Adi\ntempo: 120\nprovenance: user-transcribed\n\/\/ transcribed from audio — best-effort, please verify & correct\nSw: .*\n```\n$/);
    assert.deepEqual(swarasOf(text), MELODY_SWARAS);
    assert.match(text, /^Sw: S R2 G3 P \| D2 S\+ \| D2 P \|\| G3 R2 S$/m);
    await setSettings({ defaultRaga: "", defaultTala: "" });
  });

  describe("voice separation", () => {
    const storage = () => join(folder, ".quorin", "carnatic");
    const transcribeHd = async (name, buffer) => {
      await clearNote();
      await page.evaluate(async () => (await import("/assets/main.js")).music.openTranscribeDialog());
      await inDialog("tr-sa").selectOption("261.63");
      await inDialog("tr-raga").fill("Mohanam");
      await inDialog("tr-bpm").fill("120");
      await inDialog("tr-hd").check();
      const chooser = page.waitForEvent("filechooser");
      await inDialog("tr-file").click();
      await (await chooser).setFiles({ name, mimeType: "audio/wav", buffer });
    };

    it("reports a missing model with the native error and inserts nothing", async () => {
      await transcribeHd("melody.wav", fixtures.melody);
      await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("HD separation unavailable ("), null, { timeout: 20_000 });
      assert.match(await page.textContent("#status"), /^HD separation unavailable \(separation failed: .*\) — add the HD model or use the free path$/);
      assert.equal(await editorText(), "");
    });

    it("transcribes the identity model's voice like the free path, from a 44.1 kHz stereo sep_in.wav", async () => {
      await mkdir(storage(), { recursive: true });
      await writeFile(join(storage(), "umxhq_vocals.onnx"), testModel("identity"));
      await transcribeHd("melody.wav", fixtures.melody);
      await waitForStatus(page, "transcribing separated voice…", { timeout: 30_000 });
      await waitForStatus(page, "transcription inserted — please verify", { timeout: 20_000 });
      assert.deepEqual(swarasOf(await editorText()), MELODY_SWARAS);
      const wav = await readFile(join(storage(), "sep_in.wav"));
      assert.equal(wav.readUInt16LE(22), 2);
      assert.equal(wav.readUInt32LE(24), 44100);
      // The violin renders mono: both channels carry it alike.
      let differ = 0;
      for (let at = 44; at < wav.length; at += 4) if (wav.readInt16LE(at) !== wav.readInt16LE(at + 2)) differ++;
      assert.equal(differ, 0);
      assert.ok((await readdir(storage())).includes("sep_out.wav"));
    });

    it("finds no pitch in the zero model's voice, refuses 149 s before writing, and one run at a time", async () => {
      await writeFile(join(storage(), "umxhq_vocals.onnx"), testModel("zero"));
      await transcribeHd("melody.wav", fixtures.melody);
      await waitForStatus(page, "transcription inserted — please verify", { timeout: 30_000 });
      assert.match(await editorText(), /^Sw: \(no clear pitch detected\)$/m);
      const before = (await readFile(join(storage(), "sep_in.wav"))).length;
      const results = await page.evaluate(async (long) => {
        const { music } = await import("/assets/main.js");
        const statuses = [];
        const file = new File([Uint8Array.from(long)], "long.wav");
        const first = music.separateVoiceHd(file);
        const second = await music.separateVoiceHd(file);
        statuses.push(document.getElementById("status").textContent);
        return { first: await first, second, statuses, last: document.getElementById("status").textContent };
      }, Array.from(fixtures.long));
      assert.deepEqual(results, {
        first: null,
        second: null,
        statuses: ["HD separation is already running"],
        last: "HD separation unavailable (recording longer than 148.6 s) — add the HD model or use the free path",
      });
      assert.equal((await readFile(join(storage(), "sep_in.wav"))).length, before);
    });
  });

  describe("batch transcription", () => {
    it("writes one new note per recording, never over a note written meanwhile, and reports failures", async () => {
      await writeFile(join(folder, "Varnam (2).md"), "kept");
      await pick("batchTranscribe", [
        { name: "Varnam.wav", buffer: fixtures.melody },
        { name: "junk.mp3", buffer: fixtures.garbage },
        { name: "Varnam.wav", buffer: fixtures.silence },
      ]);
      await waitForStatus(page, "batch done — 2 saved, 1 failed", { timeout: 30_000 });
      assert.equal(await readFile(join(folder, "Varnam (2).md"), "utf8"), "kept");
      assert.equal(await readFile(join(folder, "varnam.md"), "utf8"), "# my varnam\n");
      const third = await readFile(join(folder, "Varnam (3).md"), "utf8");
      assert.match(third, /^# Varnam \(3\)\n\n> Transcribed from \*\*Varnam\.wav\*\* — best-effort draft, please verify & correct\.\n\n```carnatic\n/);
      assert.match(third, /^tempo: 80$/m);
      assert.match(await readFile(join(folder, "Varnam (4).md"), "utf8"), /^Sw: \(no clear pitch detected\)$/m);
      const rows = await page.locator('[id="bt-list"] > div').allTextContents();
      assert.deepEqual(rows, [
        "Varnam.wav✓ saved",
        "junk.mp3error: could not decode audio (unsupported codec/container, or the file is too long to render)",
        "Varnam.wav✓ saved",
      ]);
      if (shots) await page.screenshot({ path: join(shots, "batch.png") });
      await inDialog("bt-copy").click();
      await page.waitForFunction(() => document.querySelector('[id="bt-copy"]').textContent === "Copied ✓");
      const report = await page.evaluate(() => navigator.clipboard.readText());
      assert.match(report, /^Quorin — batch transcription error report\nwhen: \d{4}-\d\d-\d\dT[^\n]+\nplatform: [^\n]+\nvault: [^\n]+\nresult: 2 saved, 1 failed of 3\n\n• junk\.mp3\n    could not decode audio/);
      await inDialog("bt-close").click();
    });
  });

  describe("raga tools", () => {
    it("identifies the melody's raga", async () => {
      await pick("openIdentifyRagaDialog", [{ name: "melody.wav", buffer: fixtures.melody }]);
      await page.waitForSelector('[id="ir-close"]', { timeout: 20_000 });
      const text = await page.locator('[id="ir-close"]').locator("xpath=ancestor::div[2]").textContent();
      assert.match(text, /^Raga identification.+(confident|best guess).* · Sa ≈ \d+ Hz/);
      await inDialog("ir-close").click();
    });

    it("compares a recording with itself at 100% and marks an undecodable one", async () => {
      await pick("compareRenditions", [
        { name: "melody.wav", buffer: fixtures.melody },
        { name: "<i>again</i>.wav", buffer: fixtures.melody },
        { name: "junk.mp3", buffer: fixtures.garbage },
      ]);
      await page.waitForSelector('[id="rn-close"]', { timeout: 30_000 });
      const rows = await page.locator("tbody tr").allTextContents();
      assert.equal(rows.length, 2);
      assert.match(rows[0], /^<i>again<\/i>\.wav100%\d+✓ 0~0 differ0 unique$/);
      assert.equal(rows[1], "junk.mp3unsupported audio");
      if (shots) await page.screenshot({ path: join(shots, "compare.png") });
      await inDialog("rn-close").click();
    });
  });

  describe("learn-along", () => {
    it("keeps two panels apart and drafts a region at the cursor", async () => {
      await clearNote();
      await pick("openLearnAlongPlayer", [{ name: "a&<b>.wav", buffer: fixtures.melody }]);
      await pick("openLearnAlongPlayer", [{ name: "second.wav", buffer: fixtures.silence }]);
      await page.waitForFunction(() => document.querySelectorAll('[id="la-close"]').length === 2);
      const panels = page.locator('[id="la-close"]').locator("xpath=ancestor::div[2]");
      assert.equal(await panels.count(), 2);
      const [first, second] = [panels.nth(0), panels.nth(1)];
      // The second opens over the first: drag it aside by its handle.
      const handle = await second.locator("xpath=preceding-sibling::div[1]").boundingBox();
      await page.mouse.move(handle.x + 20, handle.y + 5);
      await page.mouse.down();
      await page.mouse.move(handle.x - 480, handle.y + 5);
      await page.mouse.up();
      assert.match(await first.locator("b").first().textContent(), /^🎧 a&<b>\.wav$/);
      await first.locator('[id="la-audio"]').evaluate((a) => new Promise((r) => (a.readyState > 0 ? r() : a.addEventListener("loadedmetadata", r))));
      await first.locator('[id="la-audio"]').evaluate((a) => (a.currentTime = 1.25));
      await first.locator('[id="la-setA"]').click();
      await first.locator('[id="la-audio"]').evaluate((a) => (a.currentTime = 3.05));
      await first.locator('[id="la-setB"]').click();
      assert.equal(await first.locator('[id="la-ab"]').textContent(), "A 0:01.2 · B 0:03.0");
      assert.equal(await second.locator('[id="la-ab"]').textContent(), "A – · B –");
      await first.locator('[id="la-rate"]').fill("0.5");
      assert.equal(await first.locator('[id="la-rate-v"]').textContent(), "0.50×");
      assert.equal(await first.locator('[id="la-audio"]').evaluate((a) => [a.playbackRate, a.preservesPitch].join()), "0.5,true");
      await setSettings({ defaultSa: SA, defaultRaga: "Mohanam" });
      await first.locator('[id="la-draft"]').click();
      await first.locator('[id="la-status"]').filter({ hasText: "draft inserted (0:01.2 – 0:03.0) — verify & correct" }).waitFor({ timeout: 20_000 });
      assert.deepEqual(swarasOf(await editorText()), ["G3", "P", "D2", "S+"]);
      await second.locator('[id="la-follow"]').check();
      await second.locator('[id="la-status"]').filter({ hasText: "pitch analysed — Sa ≈ 262 Hz" }).waitFor({ timeout: 20_000 });
      assert.equal(await second.locator('[id="la-cur"]').textContent(), "▶ —");
      await setSettings({ defaultSa: 0, defaultRaga: "" });
      if (shots) await page.screenshot({ path: join(shots, "learn-along.png") });
      await second.locator('[id="la-close"]').click();
      await first.locator('[id="la-close"]').click();
      assert.equal(await panels.count(), 0);
    });
  });

  describe("microphone", () => {
    let mic;
    before(async () => {
      const capture = join(folder, "capture.wav");
      await writeFile(capture, fixtures.melody);
      mic = await openMicBrowser(capture);
      await mic.page.goto(bridge.url);
      await mic.page.waitForSelector("body[data-ready=true]");
    });
    after(async () => mic?.close());

    it("transcribes a take of the looping melody and lets the microphone go", async () => {
      const p = mic.page;
      await p.evaluate(async () => (await import("/assets/main.js")).music.openTranscribeDialog());
      await p.locator('[id="tr-sa"]').selectOption("261.63");
      await p.locator('[id="tr-raga"]').fill("Mohanam");
      await p.locator('[id="tr-bpm"]').fill("120");
      await p.locator('[id="tr-record"]').click();
      await p.waitForFunction(() => document.querySelector('[id="tr-record"]')?.textContent.startsWith("■ Stop (0:0"), null, { timeout: 10_000 });
      assert.equal(await p.locator('[id="tr-file"]').isDisabled(), true);
      await p.waitForFunction(() => document.querySelector('[id="tr-record"]')?.textContent === "■ Stop (0:05)", null, { timeout: 10_000 });
      await p.locator('[id="tr-record"]').click();
      await waitForStatus(p, "transcription inserted — please verify", { timeout: 20_000 });
      const sung = swarasOf(await p.evaluate(async () => (await import("/assets/main.js")).mainEditorText()));
      // The take starts anywhere in the loop: its inner swaras run in the melody's order.
      const loop = [...MELODY_SWARAS, ...MELODY_SWARAS, ...MELODY_SWARAS].join(" ");
      const inner = sung.slice(1, -1);
      assert.ok(inner.length >= 6, sung.join(" "));
      assert.ok(loop.includes(inner.join(" ")), sung.join(" "));
      assert.equal(await p.evaluate(() => window.__liveTracks()), 0);
    });

    it("shows the sung swara in the tuner and stops the microphone on close", async () => {
      const p = mic.page;
      await p.evaluate(async () => (await import("/assets/main.js")).music.openVoiceTuner());
      assert.equal(await p.locator('[id="tu-sa"]').inputValue(), "261.63");
      await p.locator('[id="tu-mic"]').click();
      await p.waitForFunction(() => /Hz$/.test(document.querySelector('[id="tu-hz"]').textContent), null, { timeout: 10_000 });
      const readings = [];
      for (let i = 0; i < 20; i++) {
        readings.push(await p.locator('[id="tu-swara"]').textContent());
        await p.waitForTimeout(100);
      }
      // A reading taken while the melody moves from one note to the next can name the swara in
      // between; the notes themselves must be read as the melody's swaras.
      const voiced = readings.filter((s) => s !== "—");
      const melody = voiced.filter((s) => ["S", "R2", "G3", "P", "D2", "S˙"].includes(s));
      assert.ok(new Set(melody).size >= 2, readings.join());
      assert.ok(melody.length >= 0.75 * voiced.length, readings.join());
      assert.match(await p.locator('[id="tu-cents"]').textContent(), /^(\+\d+|-\d+|0)¢$/);
      if (shots) await p.screenshot({ path: join(shots, "tuner.png") });
      await p.locator('[id="tu-close"]').click();
      assert.equal(await p.evaluate(() => window.__liveTracks()), 0);
    });

    it("records its takes through the audio worklet loaded from the page's own files", async () => {
      const take = await mic.page.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        const made = [];
        const Real = window.AudioWorkletNode;
        window.AudioWorkletNode = class extends Real {
          constructor(ctx, name, options) {
            super(ctx, name, options);
            made.push(name);
          }
        };
        try {
          const me = {};
          if (!(await music.startRecording(me))) return null;
          await new Promise((r) => setTimeout(r, 500));
          const { mono, sr } = music.stopRecording(me);
          return { made, sr, frames: mono.length, peak: mono.reduce((m, v) => Math.max(m, Math.abs(v)), 0) };
        } finally {
          window.AudioWorkletNode = Real;
        }
      });
      assert.deepEqual(take.made, ["quorin-recorder"]);
      assert.ok(take.frames >= 4096 && take.frames % 4096 === 0, String(take.frames));
      assert.ok(take.peak > 0.01, String(take.peak));
      assert.ok([44100, 48000].includes(take.sr), String(take.sr));
      assert.equal(await mic.page.evaluate(() => window.__liveTracks()), 0);
    });

    it("needs an open folder for separation", async () => {
      const status = await mic.page.evaluate(async () => {
        const { music } = await import("/assets/main.js");
        const result = await music.separateVoiceHd(new Blob(["x"]));
        return [result, document.getElementById("status").textContent];
      });
      assert.deepEqual(status, [null, "open a vault first — HD separation needs local storage"]);
    });

    it("ran without page errors", () => assert.deepEqual(mic.errors, []));
  });

  it("ran without page errors", () => {
    assert.deepEqual(browser.errors.filter((e) => !e.startsWith("batch transcribe failed for")), []);
  });
});
