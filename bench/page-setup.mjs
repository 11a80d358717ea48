// What the browser benchmarks share: the quorin-bridge to run (argument, QUORIN_BRIDGE, or the
// first of the usual build folders that has one), a fresh build of app/dist, the browser test
// harness that starts both, the generated long note and the keystroke-to-paint probe.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const app = join(repo, "app");

/** Builds the page and resolves with the harness; exits when there is no bridge or the build fails. */
export async function preparePageBench(buildDirs = ["build"]) {
  const bridgePath = resolve(
    process.argv[2] ??
      process.env.QUORIN_BRIDGE ??
      buildDirs.map((d) => join(repo, d, "desktop/quorin-bridge")).find(existsSync) ??
      join(repo, "build/desktop/quorin-bridge"),
  );
  if (!existsSync(bridgePath)) {
    console.error(`no bridge at ${bridgePath}; build the quorin-bridge target first`);
    process.exit(1);
  }
  if (spawnSync(process.execPath, [join(app, "build.mjs")], { cwd: app, stdio: "inherit" }).status !== 0) process.exit(1);
  process.env.QUORIN_BRIDGE = bridgePath;
  process.env.QUORIN_DIST = join(app, "dist");
  return import(join(app, "test/e2e/harness.mjs"));
}

/** `count` lines of mixed Markdown with multi-byte text and one broken anchor per section. */
export function longNote(count) {
  const lines = [];
  for (let s = 0; lines.length < count; s++) {
    lines.push(`## Section ${s} — café ö 😀`, "");
    // The first anchor is the heading's own slug, so each section holds exactly one problem.
    lines.push(`Paragraph with **bold**, *emphasis*, \`code\` and [a link](#section-${s}-café-ö) or [a dead one](#gone-${s}).`);
    lines.push("- item one", "- item two with $x^2$", "");
    lines.push("```js", `const s${s} = ${s};`, "```", "");
    lines.push("| a | b |", "|---|---|", `| ${s} | ö |`, "");
  }
  return lines.slice(0, count).join("\n") + "\n";
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: percentile(sorted, 50), p95: percentile(sorted, 95), max: sorted.at(-1) };
}

export const FRAME_MS = 1000 / 60;

/** Types `count` keys into the focused element; each marks its event time and the next frame. */
export async function keystrokesToPaint(page, count) {
  await page.evaluate(() => {
    window.__paints = [];
    if (window.__paintProbe) return;
    window.__paintProbe = true;
    window.addEventListener(
      "keydown",
      (event) => {
        const start = event.timeStamp;
        window.__lastKeyDown = start;
        performance.mark("quorin:key", { startTime: start });
        requestAnimationFrame(() =>
          setTimeout(() => {
            const end = performance.now();
            performance.measure("quorin:key-to-paint", { start, end });
            window.__paints.push(end - start);
          }, 0),
        );
      },
      true,
    );
  });
  for (let i = 0; i < count; i++) {
    // The wait below polls once per frame, so without a pause of random length every key would
    // arrive just after a frame and wait a whole interval for the next one; typed keys fall anywhere.
    await new Promise((resolve) => setTimeout(resolve, Math.random() * FRAME_MS));
    await page.keyboard.press(i % 40 === 39 ? "Enter" : "KeyA");
    await page.waitForFunction((n) => window.__paints.length >= n, i + 1);
  }
  return summary(await page.evaluate(() => window.__paints));
}
