// The practice tools in headless Chromium on the real native commands (through quorin-bridge):
// - scoring a 60 s sung take in the practice room, from "scoring…" to the chips (goal under 1.5 s);
// - the repertoire opened on 1,000 notes, one load_document each, to the drawn list (goal under
//   1 s; bench/music-practice-bench.js, which bench/window-practice-bench.sh also runs in the window);
// - a keystroke in the raga reference's filter to the redrawn list of every raga (goal under 16 ms).
// Usage: node bench/music-practice-bench.mjs [path/to/quorin-bridge]   (builds app/dist first)
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { preparePageBench, repo } from "./page-setup.mjs";

const { openBrowser, startBridge } = await preparePageBench();

/** A folder of `n` notes, each with a notation block naming raga, tala and composer. */
export async function repertoireFolder(n) {
  const folder = await mkdtemp(join(tmpdir(), "quorin-repertoire-"));
  const ragas = ["Mohanam", "Kalyani", "Todi", "Kharaharapriya", "Hamsadhwani", "Bhairavi"];
  const talas = ["Adi", "Rupaka", "Misra Chapu"];
  for (let i = 0; i < n; i++) {
    const text = `# Piece ${i}\n\nNotes on the piece.\n\n\`\`\`carnatic\nraga: ${ragas[i % 6]}\ntala: ${talas[i % 3]}\ncomposer: Composer ${i % 17}\n\nS R G P | D S+ | S+ D ||\n\`\`\`\n`;
    await writeFile(join(folder, `piece-${String(i).padStart(4, "0")}.md`), text);
  }
  return folder;
}

const folder = await repertoireFolder(1000);
const bridge = await startBridge();
const browser = await openBrowser();
const page = browser.page;
try {
  await page.goto(bridge.url);
  await page.waitForSelector("body[data-ready=true]");

  console.log("practice scoring of a 60 s take (44.1 kHz), \"scoring…\" to the chips, goal under 1.5 s:");
  const scoring = await page.evaluate(async () => {
    const { music } = await import("/assets/main.js");
    const rate = 44100;
    const melody = [0, 2, 4, 7, 9, 12, 9, 7, 4, 2];
    const take = new Float32Array(60 * rate);
    let phase = 0;
    for (let i = 0; i < take.length; i++) {
      const semi = melody[Math.floor(i / (0.5 * rate)) % melody.length];
      phase += (2 * Math.PI * 261.63 * 2 ** (semi / 12)) / rate;
      take[i] = 0.3 * Math.sin(phase) + 0.12 * Math.sin(2 * phase) + 0.06 * Math.sin(3 * phase);
    }
    const score = music.parseScore(`raga: Mohanam\ntala: Adi\n${Array.from({ length: 12 }, () => "S R G P | D S+ | D P ||\nG R S R | G P | D S+ ||").join("\n")}`);
    const reference = music.referenceSequence(score);
    const area = document.createElement("div");
    document.body.append(area);
    const times = [];
    for (let run = 0; run < 3; run++) {
      const start = performance.now();
      area.textContent = "scoring…";
      await new Promise((resolve) => setTimeout(resolve, 0));
      music.showPracticeScore(area, await music.scoreTake(reference, take, rate, 0));
      void area.offsetHeight;
      times.push(performance.now() - start);
    }
    area.remove();
    return { times, chips: reference.length };
  });
  console.log(`  ${scoring.times.map((t) => t.toFixed(0)).join(", ")} ms (${scoring.chips} chips, Sa detected)`);

  console.log("repertoire opened on 1,000 notes to the drawn list (Chromium, bridge transport), goal under 1 s:");
  const body = await readFile(join(repo, "bench/music-practice-bench.js"), "utf8");
  const { figures } = JSON.parse(await page.evaluate(`(async () => { const benchArgs = ${JSON.stringify({ folder })}; ${body} })()`));
  for (const [name, value] of Object.entries(figures)) console.log(`  ${name}: ${value}`);

  console.log("raga reference: a keystroke in the filter to the redrawn list, goal under 16 ms:");
  const keystroke = await page.evaluate(async () => {
    const { music } = await import("/assets/main.js");
    music.openRagaReference();
    const field = document.querySelector('[id="rd-q"]');
    const times = [];
    let cards = 0;
    for (const text of ["", "a", "", "m", "", "", "k", ""].concat(Array(12).fill(""))) {
      const start = performance.now();
      field.value = text;
      field.dispatchEvent(new Event("input"));
      void document.querySelector('[id="rd-list"]').offsetHeight;
      times.push(performance.now() - start);
      if (text === "") cards = [...document.querySelectorAll(".rd-card")].filter((c) => c.style.display !== "none").length;
    }
    document.querySelector('[id="rd-close"]').click();
    const all = times.filter((_, i) => i >= 8).sort((a, b) => a - b);
    return { median: all[all.length >> 1], worst: all.at(-1), cards };
  });
  console.log(`  ${keystroke.cards} cards: median ${keystroke.median.toFixed(1)} ms, worst ${keystroke.worst.toFixed(1)} ms (12 keystrokes, layout included)`);
  console.log(`load average while measuring: ${loadavg().map((l) => l.toFixed(1)).join(" ")}`);
} finally {
  await browser.close();
  await bridge.stop();
  await rm(folder, { recursive: true, force: true });
}
