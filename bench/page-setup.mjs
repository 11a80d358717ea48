// What the browser benchmarks share: the quorin-bridge to run (argument, QUORIN_BRIDGE, or the
// first of the usual build folders that has one), a fresh build of app/dist, and the browser
// test harness that starts both.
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
