// Starting quorin-bridge and Debian's Chromium for a browser test, and cleaning up after them.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const CHROMIUM = process.env.QUORIN_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Starts the bridge with `programArgs` after "--"; resolves once it listens. */
export async function startBridge(programArgs = []) {
  const bridge = process.env.QUORIN_BRIDGE;
  const dist = process.env.QUORIN_DIST;
  if (!bridge || !dist) throw new Error("run the browser tests through `npm run test:e2e`");
  const child = spawn(bridge, ["--dist", dist, "--credential-store=memory", "--", ...programArgs], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, SDL_AUDIODRIVER: process.env.SDL_AUDIODRIVER ?? "dummy" },
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("quorin-bridge did not start within 10 s")), 10_000);
    createInterface({ input: child.stdout }).on("line", (line) => {
      const match = /^quorin-bridge listening on (\S+)$/.exec(line);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once("exit", (code) => reject(new Error(`quorin-bridge exited with ${code} before listening`)));
  });
  const address = new URL(url);
  return {
    url,
    origin: address.origin,
    token: address.searchParams.get("token"),
    async stop() {
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/** A headless Chromium on a fresh profile, with the page's errors collected; `args` are further flags. */
export async function openBrowser({ args = [] } = {}) {
  const profile = await mkdtemp(join(tmpdir(), "quorin-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [...CHROMIUM_FLAGS, ...args],
    viewport: { width: 1000, height: 720 },
  });
  await context.addInitScript(recordStatusTexts);
  const page = context.pages()[0] ?? (await context.newPage());
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  page.on("console", (message) => {
    if (message.type() === "error") errors.push(message.text());
  });
  return {
    page,
    errors,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/**
 * A browser whose microphone plays the WAV file `capture` (looping), with permission granted. Its
 * pages count the microphone tracks still live: `window.__liveTracks()`, the gaps in a take
 * (`window.__captureDropouts()`) and how late the microphone was connected
 * (`window.__captureLateMs()`).
 */
export async function openMicBrowser(capture) {
  const browser = await openBrowser({
    args: [
      "--use-fake-ui-for-media-stream",
      "--use-fake-device-for-media-stream",
      `--use-file-for-fake-audio-capture=${capture}`,
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
  await browser.page.context().addInitScript(countLiveTracks);
  await browser.page.context().addInitScript(countCaptureDropouts);
  await browser.page.context().addInitScript(timeCaptureStart);
  return browser;
}

/**
 * Runs in the page before its own scripts: how late the microphone reached the page's audio graph,
 * `window.__captureLateMs()`: the milliseconds from the page's request for the microphone to its
 * source node. The fake capture device starts its file as the microphone is requested, and what it
 * plays before the source node exists is lost, so a take that the busy machine connected late
 * misses the start of the file.
 */
function timeCaptureStart() {
  let requested = 0;
  let connected = 0;
  window.__captureLateMs = () => (requested && connected ? connected - requested : 0);
  const devices = navigator.mediaDevices;
  const request = devices.getUserMedia.bind(devices);
  devices.getUserMedia = (constraints) => {
    requested = performance.now();
    connected = 0;
    return request(constraints);
  };
  const createSource = AudioContext.prototype.createMediaStreamSource;
  AudioContext.prototype.createMediaStreamSource = function (stream) {
    connected = performance.now();
    return createSource.call(this, stream);
  };
}

/**
 * Runs in the page before its own scripts: counts the gaps that the fake capture device leaves in a
 * take when the machine is busy, `window.__captureDropouts()`: runs of exact zeros (a few render
 * quanta) cut into sound above the onset detector's floor (about 5e-6 RMS). Sound fades out through
 * the capture path and never drops to zero from such a level, so the detector would hear the end
 * of the gap as a new syllable.
 */
function countCaptureDropouts() {
  const Native = window.AudioWorkletNode;
  let dropouts = 0;
  window.__captureDropouts = () => dropouts;
  if (!Native) return;
  window.AudioWorkletNode = class extends Native {
    constructor(...args) {
      super(...args);
      let level = 0; // the sound's recent peak, falling off within some tens of milliseconds
      let zeros = 0;
      this.port.addEventListener("message", ({ data }) => {
        if (!(data instanceof Float32Array)) return;
        for (const x of data) {
          if (x === 0) {
            zeros++;
            continue;
          }
          if (zeros >= 32 && level > 1e-5) dropouts++;
          zeros = 0;
          level = Math.max(Math.abs(x), level * 0.999);
        }
      });
      this.port.start();
    }
  };
}

/** Runs in the page before its own scripts: keeps every microphone track the page is given. */
function countLiveTracks() {
  window.__tracks = [];
  window.__liveTracks = () => window.__tracks.filter((t) => t.readyState === "live").length;
  const devices = navigator.mediaDevices;
  const real = devices.getUserMedia.bind(devices);
  devices.getUserMedia = async (constraints) => {
    const stream = await real(constraints);
    window.__tracks.push(...stream.getTracks());
    return stream;
  };
}

/**
 * Runs in the page before its own scripts: keeps every text the status line shows, so a test can
 * wait for a status that a later one (say, the problem count after a pause) replaced within a frame.
 */
function recordStatusTexts() {
  window.__statusLog = [];
  window.__statusSeen = 0;
  new MutationObserver(() => {
    const text = document.getElementById("status")?.textContent;
    if (text != null && text !== window.__statusLog.at(-1)) window.__statusLog.push(text);
  }).observe(document, { childList: true, characterData: true, subtree: true });
}

/**
 * Runs in the page before its own scripts: `window.__ipcRequests(init)` reads the requests the page
 * POSTs to the bridge with these fetch options as [{cmd, args, ...}], in any of their forms: JSON
 * text, several calls' JSON texts one a line (a batch), or the binary form (a 4-byte little-endian
 * length, the JSON, then the byte arrays its arguments point into as {"__bytes__": [offset, length]};
 * those arguments come back as Uint8Arrays), any of them as it is or in a Blob.
 */
export function readIpcRequests() {
  window.__ipcRequests = async ({ headers, body }) => {
    const bytes = new Uint8Array(await new Response(body).arrayBuffer());
    if (headers["Content-Type"] !== "application/x-quorin-call") {
      return new TextDecoder().decode(bytes).split("\n").map((line) => JSON.parse(line));
    }
    const length = new DataView(bytes.buffer).getUint32(0, true);
    const request = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + length)));
    const blobs = bytes.subarray(4 + length);
    for (const [name, value] of Object.entries(request.args ?? {})) {
      const at = value?.__bytes__;
      if (at) request.args[name] = blobs.slice(at[0], at[0] + at[1]);
    }
    return [request];
  };
}

/** Resolves once the status line has shown `text` since the status the last call waited for. */
export function waitForStatus(page, text, options) {
  return page.waitForFunction(
    (t) => {
      const at = window.__statusLog.indexOf(t, window.__statusSeen);
      if (at < 0) return false;
      window.__statusSeen = at + 1;
      return true;
    },
    text,
    options,
  );
}

/** A test-control request to the bridge (POST with the token). */
export async function control(bridge, path, body) {
  const response = await fetch(`${bridge.origin}${path}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "X-Quorin-Token": bridge.token, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${path}: HTTP ${response.status}`);
  return response.status === 204 ? null : response.json();
}

/** Starts a bridge and a browser on the page, then opens `folder` through the scripted folder dialog. */
export async function openFolderInPage(folder, { browserArgs = [] } = {}) {
  const bridge = await startBridge();
  const browser = await openBrowser({ args: browserArgs });
  const page = browser.page;
  await page.goto(bridge.url);
  await page.waitForSelector("body[data-ready=true]");
  await control(bridge, "/__test/dialog", { open: [folder] });
  await page.click("#openFolderBtn");
  await page.waitForFunction(() => /^vault: \d+ files$/.test(document.getElementById("status")?.textContent ?? ""));
  return { bridge, browser, page };
}
