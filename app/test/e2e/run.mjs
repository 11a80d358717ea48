// Browser tests through quorin-bridge: builds the page, finds (or builds) the bridge, then runs
// every *.test.mjs here with Node's test runner. The bridge is build/desktop/quorin-bridge unless
// QUORIN_BRIDGE names another.
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const app = resolve(here, "../..");
const repo = resolve(app, "..");

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { stdio: "inherit", ...options });
  if (result.error) throw result.error;
  return result.status ?? 1;
}

function findBridge() {
  if (process.env.QUORIN_BRIDGE) return resolve(process.env.QUORIN_BRIDGE);
  const build = join(repo, "build");
  const bridge = join(build, "desktop", "quorin-bridge");
  // Keeps the bridge in step with the sources when the native build is configured; a no-op when
  // it is up to date.
  if (existsSync(join(build, "build.ninja"))) {
    if (run("cmake", ["--build", build, "--target", "quorin-bridge"]) !== 0) process.exit(1);
  }
  return bridge;
}

if (run(process.execPath, [join(app, "build.mjs")], { cwd: app }) !== 0) process.exit(1);
const bridge = findBridge();
if (!existsSync(bridge)) {
  console.error(`test:e2e: no bridge at ${bridge}; build it (make build) or set QUORIN_BRIDGE`);
  process.exit(1);
}

const tests = readdirSync(here)
  .filter((name) => name.endsWith(".test.mjs"))
  .map((name) => join(here, name));
const status = run(process.execPath, ["--test", "--test-reporter=spec", ...tests], {
  cwd: app,
  env: { ...process.env, QUORIN_BRIDGE: bridge, QUORIN_DIST: join(app, "dist") },
});
process.exit(status);
