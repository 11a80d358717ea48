// Writes THIRD-PARTY-NOTICES.txt: the licence texts of the front-end packages that the page bundles
// (the app's dependencies and everything they pull in), then the native libraries the program
// links. Run it after changing app/package.json: node scripts/third-party-notices.mjs
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(repo, "app/node_modules");
const NATIVE = [
  "GTK 3 and WebKitGTK (LGPL-2.1+), ICU (Unicode licence), nlohmann-json (MIT), OpenSSL 3 (Apache-2.0),",
  "libargon2 (CC0 / Apache-2.0), libcurl (curl licence), SDL2 (zlib), KissFFT (BSD-3-Clause),",
  "libsecret (LGPL-2.1+), ONNX Runtime (MIT), loaded at run time. Their full licence texts ship with the",
  "system packages that provide them (/usr/share/doc/<package>/copyright).",
];

function packageDir(name) {
  const dir = join(modules, name);
  return existsSync(join(dir, "package.json")) ? dir : null;
}

function collect(name, seen) {
  if (seen.has(name)) return;
  const dir = packageDir(name);
  if (!dir) return;
  seen.set(name, dir);
  const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  for (const dep of Object.keys(pkg.dependencies ?? {})) collect(dep, seen);
}

function licenceText(dir) {
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.|$)/i.test(f));
  return file ? readFileSync(join(dir, file), "utf8").trim() : null;
}

const root = JSON.parse(readFileSync(join(repo, "app/package.json"), "utf8"));
const seen = new Map();
for (const dep of Object.keys(root.dependencies ?? {})) collect(dep, seen);

const parts = ["Quorin bundles or links the following software.", "", ...NATIVE, ""];
for (const [name, dir] of [...seen].sort(([a], [b]) => a.localeCompare(b))) {
  const pkg = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  parts.push("=".repeat(78), `${name} ${pkg.version} — ${pkg.license ?? "see below"}`, "");
  parts.push(licenceText(dir) ?? `Licence: ${pkg.license ?? "unknown"} (no licence file in the package).`, "");
}
writeFileSync(join(repo, "THIRD-PARTY-NOTICES.txt"), parts.join("\n"));
console.log(`THIRD-PARTY-NOTICES.txt: ${seen.size} packages`);
