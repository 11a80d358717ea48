// The practice tools on the real page, the real sound and file commands and Chromium's fake
// microphone: a sung take scored in the practice room, a spoken konnakkol recital scored for timing
// (syllables from espeak-ng), the kanakku, konnakkol and varisai inserts, Sadhakam, the raga
// reference's scale player and the repertoire's set-list note.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { control, openBrowser, openMicBrowser, readIpcRequests, startBridge, waitForStatus } from "./harness.mjs";

const SA = 261.63;
const MELODY = [0, 2, 4, 7, 9, 12, 9, 7];
const PRACTICE_NOTE = "# Practice\n\n```carnatic\nraga: Mohanam\ntala: Adi\ntempo: 90\nS R G P | D S+ | D P ||\n```\n";
const shots = process.env.QUORIN_SHOTS;

/** Runs in the page before its scripts: counts running audio contexts and the sound commands
 *  sent, beside the microphone browser's live tracks. */
function instrumentPage() {
  window.__contexts = [];
  window.__sent = [];
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(...args) {
      super(...args);
      window.__contexts.push(this);
    }
  };
  window.__live = () => ({
    // The microphone browser counts its tracks; a page without a microphone has none.
    tracks: window.__liveTracks?.() ?? 0,
    contexts: window.__contexts.filter((c) => c.state === "running").length,
  });
  const realFetch = window.fetch;
  window.fetch = async function (input, init) {
    if (String(input).endsWith("/__ipc") && init?.body) window.__sent.push(...(await window.__ipcRequests(init)).map((r) => r.cmd));
    return realFetch.call(this, input, init);
  };
}

/** 16-bit mono WAV of float samples. */
function wavBytes(samples, rate) {
  const b = Buffer.alloc(44 + samples.length * 2);
  b.write("RIFF", 0, "latin1");
  b.writeUInt32LE(36 + samples.length * 2, 4);
  b.write("WAVEfmt ", 8, "latin1");
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 2, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36, "latin1");
  b.writeUInt32LE(samples.length * 2, 40);
  samples.forEach((x, i) => b.writeInt16LE(Math.max(-32768, Math.min(32767, Math.round(x * 32767))), 44 + 2 * i));
  return b;
}

/** A spoken syllable from espeak-ng: its leading silence cut, 90 ms long with a short fade-out. */
function spokenSyllable(text, dir) {
  const file = join(dir, `${text}.wav`);
  execFileSync("espeak-ng", ["-s", "220", "-w", file, text]);
  const b = execFileSync("cat", [file]);
  const rate = b.readUInt32LE(24);
  const data = b.indexOf("data", 12, "latin1") + 8;
  const all = Float32Array.from({ length: (b.length - data) >> 1 }, (_, i) => b.readInt16LE(data + 2 * i) / 32768);
  const start = all.findIndex((x) => Math.abs(x) > 0.02);
  const n = Math.round(0.09 * rate);
  const out = all.slice(start, start + n);
  const fade = Math.round(0.015 * rate);
  for (let i = 0; i < fade; i++) out[n - 1 - i] *= i / fade;
  return { samples: out, rate };
}

describe("practice tools", { timeout: 240_000 }, () => {
  let folder, bridge, browser, page;
  const fixtures = {};
  const inDialog = (p, id) => p.locator(`[id="${id}"]`);
  const editorText = (p) => p.evaluate(async () => (await import("/assets/main.js")).mainEditorText());
  const clearNote = () => page.evaluate(async () => {
    const view = (await import("/assets/main.js")).mainEditorView();
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: "" } });
  });
  const runTool = (p, entry) => p.evaluate(async (e) => void (await import("/assets/main.js")).music[e](), entry);
  const sentSince = (p, from) => p.evaluate((n) => window.__sent.slice(n), from);
  const sentCount = (p) => p.evaluate(() => window.__sent.length);

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "quorin-practice-"));
    await writeFile(join(folder, "practice.md"), PRACTICE_NOTE);
    await writeFile(join(folder, "draft.md"), "");
    await writeFile(join(folder, "kriti.md"), "# <img src=x onerror=alert(1)> & co\n\n```carnatic\nraga: Kalyani\ntala: Adi\ncomposer: Some One\n```\n");
    await writeFile(join(folder, "Set-list.md"), "# old\n");
    await writeFile(join(folder, "set-list 2.md"), "# old\n");
    bridge = await startBridge();
    browser = await openBrowser();
    page = browser.page;
    await page.context().addInitScript(readIpcRequests);
    await page.context().addInitScript(instrumentPage);
    await page.goto(bridge.url);
    await page.waitForSelector("body[data-ready=true]");
    await control(bridge, "/__test/dialog", { open: [folder] });
    await page.click("#openFolderBtn");
    await page.waitForFunction(() => /^vault: \d+ files$/.test(document.getElementById("status")?.textContent ?? ""));
    // Sung takes: a second of silence, the melody on the violin voice, silence to 20 s.
    const made = await page.evaluate(
      async ([sa, melodies]) => {
        const { music } = await import("/assets/main.js");
        const out = [];
        for (const melody of melodies) {
          // The folder's settings, loaded once it opened, may land while a take renders and bring
          // back the default voice: the voice is chosen in the same task as each render reads it.
          music.setCurrentSettings({ ...music.currentSettings, instrument: "violin" });
          const notes = melody.map((s, i) => ({ freq: sa * 2 ** (s / 12), at: 1 + i * 0.5, dur: 0.45 }));
          out.push(Array.from(await music.renderNotesToWav(notes, 20)));
        }
        music.setCurrentSettings({ ...music.currentSettings, instrument: "veena" });
        return out;
      },
      [SA, [MELODY, MELODY.map((s, i) => (i === 3 ? 5 : s))]],
    );
    [fixtures.sung, fixtures.changed] = made.map((b) => Buffer.from(b));
  });

  after(async () => {
    await browser?.close();
    await bridge?.stop();
    if (folder) await rm(folder, { recursive: true, force: true });
  });

  it("inserts kanakku, konnakkol and varisai blocks into the note", async () => {
    await page.evaluate(async (path) => (await import("/assets/main.js")).openPath(path), join(folder, "draft.md"));
    await clearNote();
    await runTool(page, "openKanakkuWorkbench");
    await inDialog(page, "kk-eduppu").fill("2");
    await inDialog(page, "kk-eduppu").press("Enter");
    await inDialog(page, "kk-info").filter({ hasText: "− eduppu 2 = 30 to fill" }).waitFor();
    if (shots) await page.screenshot({ path: join(shots, "kanakku.png") });
    await page.locator(".kk-card button").first().click();
    await waitForStatus(page, "inserted: Mora: 3×10 + 2×0 = 30");
    await inDialog(page, "kk-close").click();
    await runTool(page, "openKonnakkolDialog");
    await page.locator('.kk-j[data-n="5"]').click();
    await waitForStatus(page, "inserted konnakkol line");
    await runTool(page, "openVarisaiPractice");
    const search = page.locator('[id="vr-raga-slot"] input');
    await search.fill("mohan");
    await search.press("Enter");
    await inDialog(page, "vr-ins").click();
    await waitForStatus(page, "inserted varisai set in Mohanam");
    const text = await editorText(page);
    assert.match(text, /```carnatic\ntala: Adi\ntempo: 72\ngati: 4\n\n\/\/ Mora: 3×10 \+ 2×0 = 30 — Adi × gati 4 · eduppu 2\nKo: - - Tha /);
    assert.match(text, /Ko: Ta Ka Ta Ki Ta \| Ta Ka Ta Ki Ta \|\|/);
    assert.match(text, /raga: Mohanam\ntala: Adi\ntempo: 72\n.*\n\nsection: Sarali\nSw: S R2 G3 P \| D2 S\+ \| , , \|\|/);
    await page.waitForFunction(() => document.querySelectorAll(".cn-inline").length >= 3);
  });

  it("asks Sadhakam questions out loud, scores the answer and stops the sound on Close", async () => {
    const from = await sentCount(page);
    await runTool(page, "openSadhakam");
    await page.waitForFunction((n) => window.__sent.slice(n).includes("play_audio"), from, { timeout: 20_000 });
    const choices = page.locator(".sd-c");
    assert.deepEqual(await choices.allTextContents(), ["S", "M1", "P"]);
    await choices.nth(0).click();
    // The first question is never Sa.
    assert.match(await inDialog(page, "sd-feedback").textContent(), /^✗ It was (M1|P) \(you picked S\) — try 🪜 Walk to Sa$/);
    assert.equal(await inDialog(page, "sd-score").textContent(), "0 / 1");
    const before = await sentCount(page);
    await inDialog(page, "sd-close").click();
    await page.waitForFunction((n) => window.__sent.slice(n).includes("stop_audio"), before);
  });

  it("plays a raga's scale from the reference, naming each swara, then shows ▶ again", async () => {
    await runTool(page, "openRagaReference");
    await inDialog(page, "rd-q").fill("mohanam");
    await inDialog(page, "rd-count").filter({ hasText: /^1 raga$/ }).waitFor();
    await inDialog(page, "rd-speed").fill("0.35");
    const card = page.locator(".rd-card:visible");
    await card.locator(".rd-play").click();
    assert.equal(await card.locator(".rd-play").textContent(), "■");
    const seen = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const names = [];
          const shown = [...document.querySelectorAll(".rd-card")].find((c) => c.style.display !== "none");
          const label = shown.querySelector(".rd-now");
          new MutationObserver(() => {
            if (label.textContent) names.push(label.textContent);
            else if (shown.querySelector(".rd-play").textContent === "▶") resolve(names);
          }).observe(shown, { childList: true, subtree: true, characterData: true });
        }),
    );
    assert.deepEqual(seen, ["S", "R2", "G3", "P", "D2", "S", "D2", "P", "G3", "R2", "S"]);
    await inDialog(page, "rd-close").click();
  });

  it("gathers the folder's blocks and writes a set-list note under a name still free", async () => {
    await runTool(page, "openRepertoire");
    await page.locator(".rp-open").first().waitFor();
    assert.deepEqual(await page.locator(".rp-open").allTextContents(), ["<img src=x onerror=alert(1)> & co", "Practice"]);
    assert.equal(await page.locator(".rp-group").first().textContent(), "Kalyani (1)");
    assert.equal(await page.locator("img").count(), 0);
    for (const box of await page.locator(".rp-chk").all()) await box.check();
    assert.match(await page.locator(".rp-balance").textContent(), /2 pieces · ~16 min.*Talas: Adi×2.*⚠ Pacing: 1 consecutive same-tala/s);
    if (shots) await page.screenshot({ path: join(shots, "repertoire.png") });
    // Written after the dialog read the folder: kept, and the new note takes the next number.
    await writeFile(join(folder, "Set-list 3.md"), "# mine\n");
    await inDialog(page, "rp-make").click();
    await waitForStatus(page, "created “Set-list 4”");
    assert.equal(await readFile(join(folder, "Set-list 3.md"), "utf8"), "# mine\n");
    const made = await readFile(join(folder, "Set-list 4.md"), "utf8");
    assert.match(made, /^# Set-list 4\n\n> Concert set-list\.\n\n1\. \[\\<img src=x onerror=alert\(1\)> & co\]\(kriti\.md\) — Kalyani · Adi\n2\. \[Practice\]\(practice\.md\) — Mohanam · Adi\n\n## Balance\n/);
    assert.ok((await readdir(folder)).includes("Set-list 4.md"));
  });

  describe("with a microphone", () => {
    /** A browser whose microphone plays `capture`, on the practice note's preview. */
    async function micPage(name, bytes) {
      const capture = join(folder, `${name}.wav`);
      await writeFile(capture, bytes);
      const mic = await openMicBrowser(capture);
      await mic.page.context().addInitScript(readIpcRequests);
      await mic.page.context().addInitScript(instrumentPage);
      await mic.page.goto(bridge.url);
      await mic.page.waitForSelector("body[data-ready=true]");
      return mic;
    }

    /** Opens the practice room of the note's block, records `seconds` of the take and scores it. */
    async function practise(p, seconds) {
      await p.evaluate(async (path) => {
        const main = await import("/assets/main.js");
        await main.openPath(path);
        await main.togglePreview(true);
      }, join(folder, "practice.md"));
      await p.locator("#preview .cn-btn", { hasText: "🎯 Practice" }).click();
      await inDialog(p, "pr-sa").selectOption("261.63");
      await inDialog(p, "pr-rec").click();
      await inDialog(p, "pr-rec").filter({ hasText: "■ Stop & score" }).waitFor();
      await p.waitForTimeout(seconds * 1000);
      await inDialog(p, "pr-rec").click();
      await p.locator(".pr-chip").first().waitFor({ timeout: 20_000 });
      return p.locator(".pr-chip").evaluateAll((chips) => chips.map((c) => `${c.textContent}:${c.title}`));
    }

    /** A microphone page on `name`'s take, practised for `seconds`, and the chips it scored. The
     *  take's file starts with a second of silence; a take whose microphone the busy machine
     *  connected later than that has lost the file's first swara and is taken again. */
    async function practisedTake(t, name, bytes, seconds) {
      for (let attempt = 1; ; attempt++) {
        const mic = await micPage(name, bytes);
        let kept = false;
        try {
          const chips = await practise(mic.page, seconds);
          const late = await mic.page.evaluate(() => window.__captureLateMs());
          kept = late <= 1000 || attempt === 3;
          if (kept) return { mic, chips };
          t.diagnostic(`the microphone was connected ${Math.round(late)} ms late in take ${attempt}: sung again`);
        } finally {
          if (!kept) await mic.close();
        }
      }
    }

    it("scores a sung take of the block: every swara green; Close stops drone, clicker, playback and microphone", async (t) => {
      const { mic, chips } = await practisedTake(t, "sung", fixtures.sung, 5.6);
      try {
        const p = mic.page;
        assert.deepEqual(chips, ["S:ok", "R2:ok", "G3:ok", "P:ok", "D2:ok", "S\u0307:ok", "D2:ok", "P:ok"]);
        assert.match(await inDialog(p, "pr-result").textContent(), /^100%swara accuracy · ✓8 ~0 ✗0 ·missed 0/);
        assert.equal(await inDialog(p, "pr-sub").textContent(), "8 swaras · Mohanam · Adi. Set your Sa, turn on the drone/tala, then sing and score yourself.");
        await inDialog(p, "pr-drone").click();
        await inDialog(p, "pr-tala").click();
        await inDialog(p, "pr-tala").filter({ hasText: /^🥁 \S+ \d$/ }).waitFor();
        await inDialog(p, "pr-play").click();
        assert.equal(await inDialog(p, "pr-play").textContent(), "■ Stop");
        await p.waitForFunction(() => window.__sent.includes("play_audio"), null, { timeout: 20_000 });
        if (shots) await p.screenshot({ path: join(shots, "practice-room.png") });
        const from = await sentCount(p);
        await inDialog(p, "pr-close").click();
        await p.waitForFunction(() => window.__live().tracks === 0 && window.__live().contexts === 0);
        await p.waitForFunction((n) => window.__sent.slice(n).includes("stop_audio"), from);
        assert.equal(await p.locator('[id="pr-sa"]').count(), 0);
      } finally {
        await mic.close();
      }
    });

    it("marks the one swara sung wrong in red", async (t) => {
      const { mic, chips } = await practisedTake(t, "changed", fixtures.changed, 5.6);
      try {
        assert.deepEqual(chips, ["S:ok", "R2:ok", "G3:ok", "P:wrong", "D2:ok", "S\u0307:ok", "D2:ok", "P:ok"]);
      } finally {
        await mic.close();
      }
    });

    it("scores a spoken recital's timing: the left-out syllable red, 31/32 on the grid", async (t) => {
      // Adi, gati 4, the trainer's 70 bpm: a count-in of one cycle, then 32 syllables a pulse apart.
      const rate = 22050;
      const sollus = Object.fromEntries(["tha", "ka", "dhi", "mi"].map((s) => [s, spokenSyllable(s, folder)]));
      const step = 60 / 70 / 4;
      // A little after the count-in, so that a take that starts late still hears the first syllable.
      const start = 32 * step + 0.15;
      const take = new Float32Array(20 * rate);
      const order = ["tha", "ka", "dhi", "mi"];
      for (let j = 0; j < 32; j++) {
        if (j === 13) continue;
        const at = Math.round((start + j * step + 0.05) * rate);
        take.set(sollus[order[j % 4]].samples, at);
      }
      // A take the busy machine broke (a gap in the capture, heard as a syllable) is recited again.
      for (let attempt = 1; ; attempt++) {
        const mic = await micPage("recital", wavBytes(take, rate));
        try {
          const p = mic.page;
          await runTool(p, "openKonnakkolTrainer");
          await inDialog(p, "tr-recite").click();
          await inDialog(p, "tr-recite").click();
          await inDialog(p, "tr-result").filter({ hasText: "on the grid" }).waitFor({ timeout: 40_000 });
          if ((await p.evaluate(() => window.__captureDropouts())) > 0 && attempt < 3) {
            t.diagnostic(`the capture dropped out in take ${attempt}: recited again`);
            continue;
          }
          const dots = await p.locator(".tr-dot").evaluateAll((d) => d.map((x) => x.dataset.status));
          const summary = await inDialog(p, "tr-result").textContent();
          assert.equal(dots.length, 32);
          assert.equal(dots[13], "missed", `${dots.join(" ")} ${summary}`);
          assert.deepEqual(dots.filter((s, i) => i !== 13 && s === "missed"), []);
          assert.match(summary, /31\/32 on the grid · \d+ extra · mean off \d+ ms — timing only/);
          assert.equal(await p.evaluate(() => window.__live().tracks), 0);
          return;
        } finally {
          await mic.close();
        }
      }
    });

    it("keeps each tool's take when another tool refuses to record and is cancelled or closed", async () => {
      const mic = await micPage("owners", fixtures.sung);
      try {
        const p = mic.page;
        const press = (id) => inDialog(p, id).dispatchEvent("click");
        const refusedSince = async (from) => {
          const log = await p.evaluate((n) => window.__statusLog.slice(n), from);
          assert.ok(log.includes("a recording is already running"), log.join(" | "));
          assert.ok(!log.includes("no audio recorded"), log.join(" | "));
        };
        // Where the status log stands; the line is blanked so that a refusal repeated is logged again.
        const statusCount = () =>
          p.evaluate(() => {
            document.getElementById("status").textContent = "";
            return window.__statusLog.length;
          });
        await p.evaluate(async (path) => {
          const main = await import("/assets/main.js");
          await main.openPath(path);
          await main.togglePreview(true);
        }, join(folder, "practice.md"));
        const openRoom = () => p.locator("#preview .cn-btn", { hasText: "🎯 Practice" }).dispatchEvent("click");
        const dialogRecords = async () => {
          await runTool(p, "openTranscribeDialog");
          await press("tr-record");
          await inDialog(p, "tr-record").filter({ hasText: /^■ Stop \(/ }).waitFor();
        };
        const dialogTranscribes = async () => {
          await press("tr-record");
          await p.waitForFunction(() => window.__statusLog.some((t) => t.startsWith("transcription inserted")), null, { timeout: 20_000 });
        };

        // The room records; the transcribe dialog is refused, then cancelled: the room still scores.
        let from = await statusCount();
        await openRoom();
        await press("pr-rec");
        await inDialog(p, "pr-rec").filter({ hasText: "■ Stop & score" }).waitFor();
        await runTool(p, "openTranscribeDialog");
        await press("tr-record");
        await press("tr-cancel");
        await p.waitForTimeout(1000);
        await press("pr-rec");
        await p.locator(".pr-chip").first().waitFor({ timeout: 20_000 });
        assert.equal(await p.locator(".pr-chip").count(), 8);
        await refusedSince(from);
        await press("pr-close");

        // The dialog records; the room is refused, then closed: the dialog still transcribes.
        from = await statusCount();
        await dialogRecords();
        await openRoom();
        await press("pr-rec");
        assert.equal(await inDialog(p, "pr-rec").textContent(), "● Record & score");
        await press("pr-close");
        await p.waitForTimeout(1000);
        await dialogTranscribes();
        await refusedSince(from);

        // The trainer recites; the dialog is refused, then cancelled: the trainer still scores.
        from = await statusCount();
        await runTool(p, "openKonnakkolTrainer");
        await inDialog(p, "tr-bpm").fill("160");
        await press("tr-recite");
        await inDialog(p, "tr-result").filter({ hasText: "count-in… then recite" }).waitFor();
        await runTool(p, "openTranscribeDialog");
        await press("tr-record");
        await press("tr-cancel");
        await inDialog(p, "tr-result").filter({ hasText: "on the grid" }).waitFor({ timeout: 20_000 });
        await refusedSince(from);

        // The dialog records; the trainer is refused, then closed: the dialog still transcribes.
        from = await statusCount();
        await dialogRecords();
        await press("tr-recite");
        await press("tr-close");
        await p.waitForTimeout(1000);
        await dialogTranscribes();
        await refusedSince(from);
        assert.equal(await p.evaluate(() => window.__live().tracks), 0);
      } finally {
        await mic.close();
      }
    });
  });
});
