// Bundles the page into dist/: index.html at the top, scripts and styles under assets/. ES modules
// with code splitting, so parts loaded with import() become chunks of their own. The window embeds
// dist/ at build time; quorin-bridge serves it to browser tests.
import { build } from "esbuild";
import { cp, mkdir, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));
const dist = join(root, "dist");

await rm(dist, { recursive: true, force: true });
await mkdir(dist, { recursive: true });

await build({
  absWorkingDir: root,
  entryPoints: { main: "src/main.ts" },
  outdir: join(dist, "assets"),
  bundle: true,
  format: "esm",
  splitting: true,
  chunkNames: "chunks/[name]-[hash]",
  // Fonts and images referenced from style sheets (the math renderer's fonts) become files.
  assetNames: "files/[name]-[hash]",
  loader: { ".woff": "file", ".woff2": "file", ".ttf": "file", ".png": "file", ".svg": "file", ".wav": "file" },
  target: ["es2022"],
  sourcemap: false,
  minify: process.env.QUORIN_APP_MINIFY !== "0",
  legalComments: "none",
  logLevel: "warning",
});

await cp(join(root, "index.html"), join(dist, "index.html"));
// Static files (images, fonts, recordings) are copied as they are.
if (existsSync(join(root, "public"))) {
  await cp(join(root, "public"), dist, { recursive: true });
}
