// Bundles the page into dist/: index.html at the top, scripts and styles under assets/. ES modules
// with code splitting, so parts loaded with import() become chunks of their own. The window embeds
// dist/ at build time; quorin-bridge serves it to browser tests.
import { build } from "esbuild";
import { cp, mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const root = dirname(fileURLToPath(import.meta.url));
const dist = join(root, "dist");

await rm(dist, { recursive: true, force: true });
await mkdir(dist, { recursive: true });

/** What the page's modules and the worker script are built with alike. */
const shared = {
  absWorkingDir: root,
  outdir: join(dist, "assets"),
  bundle: true,
  target: ["es2022"],
  sourcemap: false,
  minify: process.env.QUORIN_APP_MINIFY !== "0",
  legalComments: "none",
  logLevel: "warning",
};

const result = await build({
  ...shared,
  entryPoints: { main: "src/main.ts" },
  format: "esm",
  splitting: true,
  chunkNames: "chunks/[name]-[hash]",
  // Fonts and images referenced from style sheets (the math renderer's fonts) become files.
  assetNames: "files/[name]-[hash]",
  loader: { ".woff": "file", ".woff2": "file", ".ttf": "file", ".png": "file", ".svg": "file", ".wav": "file" },
  metafile: true,
});

/**
 * The style sheet's font stacks (--sans, --mono), for the first script, which narrows them to the
 * families installed before the style sheet applies.
 */
async function fontStacks() {
  const css = await readFile(join(root, "src/style.css"), "utf8");
  const stacks = {};
  for (const property of ["--sans", "--mono"]) {
    const found = new RegExp(`^\\s*${property}:\\s*([^;]+);`, "m").exec(css);
    if (!found) throw new Error(`src/style.css no longer declares ${property}`);
    stacks[property] = found[1].trim();
  }
  return stacks;
}

// Classic scripts of their own, loaded by their address: the page's first script, which runs before
// the modules are fetched, the graph view's helper thread and the microphone recorder's audio-thread
// half (a worklet module; with nothing to import it runs the same as a classic script).
await build({
  ...shared,
  entryPoints: {
    boot: "src/boot.ts",
    "graph-worker": "src/plugins/core/graph-worker.ts",
    "recorder-worklet": "src/plugins/carnatic/sound/recorder-worklet.ts",
  },
  format: "iife",
  define: { QUORIN_FONT_STACKS: JSON.stringify(await fontStacks()) },
});

/** Page addresses of the chunks that main.js imports statically, directly or through each other. */
function staticChunksOfMain(metafile) {
  const outputs = metafile.outputs;
  const entry = Object.keys(outputs).find((name) => outputs[name].entryPoint === "src/main.ts");
  const found = new Set();
  const pending = [...outputs[entry].imports];
  while (pending.length > 0) {
    const { path, kind } = pending.pop();
    if (kind !== "import-statement" || found.has(path)) continue;
    found.add(path);
    pending.push(...outputs[path].imports);
  }
  return [...found].sort().map((path) => "/" + relative(dist, join(root, path)));
}

// Without these the engine learns of the chunks only once main.js has arrived and been parsed;
// with them it fetches and compiles all of them while main.js is still on its way.
const preloads = staticChunksOfMain(result.metafile)
  .map((href) => `  <link rel="modulepreload" href="${href}">\n`)
  .join("");
const page = await readFile(join(root, "index.html"), "utf8");
const mainScript = '  <script type="module" src="/assets/main.js"></script>\n';
if (!page.includes(mainScript)) throw new Error("index.html no longer loads /assets/main.js as expected");
await writeFile(join(dist, "index.html"), page.replace(mainScript, mainScript + preloads));
// Static files (images, fonts, recordings) are copied as they are.
if (existsSync(join(root, "public"))) {
  await cp(join(root, "public"), dist, { recursive: true });
}

// The built-in tanpura drone is rendered by the page's own string model, so it is built here
// rather than stored: the generator is bundled from the page's sources and run in this process.
const generator = await build({
  ...shared,
  outdir: undefined,
  stdin: {
    contents: 'export { builtInDroneWav, BUILT_IN_DRONE_PATH } from "./src/plugins/carnatic/sound/tanpura.ts";',
    resolveDir: root,
    loader: "ts",
  },
  format: "esm",
  platform: "node",
  minify: false,
  write: false,
});
const { builtInDroneWav, BUILT_IN_DRONE_PATH } = await import(
  `data:text/javascript;base64,${Buffer.from(generator.outputFiles[0].contents).toString("base64")}`
);
const dronePath = join(dist, BUILT_IN_DRONE_PATH);
await mkdir(dirname(dronePath), { recursive: true });
await writeFile(dronePath, builtInDroneWav());
