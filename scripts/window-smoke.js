// Checks run inside the real window by scripts/window-smoke.sh (through the shell's QUORIN_SMOKE
// hook): the body of an async function whose result is a JSON text
// {checks: {name: true | "why it failed"}, calls: <IPC calls made here>, module: <page has a module>}.
const checks = {};
const check = (name, ok, detail) => {
  checks[name] = ok ? true : String(detail === undefined ? "failed" : detail);
};
const failed = (error) => (error && error.message) || String(error);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const POLICY =
  "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:; " +
  "font-src 'self' data:; connect-src 'self' data:; media-src 'self' blob:; base-uri 'none'";

const host = window.__QUORIN__;
check("the bridge object is injected with a launch key",
  host && host.transport === "webkit" && /^[0-9a-f]{32}$/.test(host.key), JSON.stringify(host));
const key = host ? host.key : "";
let calls = 0;
const post = (message) => window.webkit.messageHandlers.quorin.postMessage(JSON.stringify(message));
const call = async (cmd, args = {}) => {
  calls += 1;
  return JSON.parse(await post({ key, id: 900000 + calls, cmd, args }));
};
const CALL_TYPE = "application/x-quorin-call";
const binaryBody = (header, blob) => {
  const text = new TextEncoder().encode(JSON.stringify(header));
  const body = new Uint8Array(4 + text.length + blob.length);
  new DataView(body.buffer).setUint32(0, text.length, true);
  body.set(text, 4);
  body.set(blob, 4 + text.length);
  return body;
};

check("the page is the app's own", location.href.startsWith("quorin://app/"), location.href);
try {
  const response = await fetch("/index.html");
  const policy = response.headers.get("content-security-policy");
  const type = response.headers.get("content-type") || "";
  check("the start page is served with the policy", policy === POLICY && type.startsWith("text/html"),
    `policy ${policy}, type ${type}`);
} catch (error) {
  check("the start page is served with the policy", false, failed(error));
}

try {
  const reply = await call("take_pending_open");
  check("take_pending_open round trip", reply.ok === true && reply.channelMessages === 0 &&
    (reply.value === null || typeof reply.value === "string"), JSON.stringify(reply));
  const nope = await call("nope");
  check("an unknown command is refused", nope.ok === false && nope.error === "Command nope not found",
    JSON.stringify(nope));
} catch (error) {
  check("take_pending_open round trip", false, failed(error));
}

try {
  await post({ key: "0".repeat(32), id: 1, cmd: "take_pending_open", args: {} });
  check("a call without the launch key is refused", false, "it was answered");
} catch (error) {
  check("a call without the launch key is refused", failed(error).includes("forbidden"), failed(error));
}

try {
  calls += 1;
  const ok = await fetch("/__ipc", {
    method: "POST",
    headers: { "Content-Type": CALL_TYPE, "X-Quorin-Key": key },
    body: binaryBody({ key, id: 900100, cmd: "play_audio", args: { bytes: { __bytes__: [0, 3] } } },
      new Uint8Array([1, 2, 3])),
  });
  const reply = await ok.json();
  check("a byte array travels in binary", ok.status === 200 && reply.channelMessages === 0 &&
    (reply.ok === true || reply.error === "audio thread stopped"), `${ok.status} ${JSON.stringify(reply)}`);
  const refused = await fetch("/__ipc", {
    method: "POST",
    headers: { "Content-Type": CALL_TYPE, "X-Quorin-Key": "f".repeat(32) },
    body: binaryBody({ key: "f".repeat(32), id: 1, cmd: "take_pending_open", args: {} }, new Uint8Array(0)),
  });
  check("a binary call without the launch key is refused", refused.status === 403, refused.status);
} catch (error) {
  check("a byte array travels in binary", false, failed(error));
}

// A body the engine holds as a Blob or as form data cannot be read safely on the native side: such
// a request is refused unread, with or without the launch key, and the window lives on.
const takePending = () => binaryBody({ key, id: 1, cmd: "take_pending_open", args: {} }, new Uint8Array(0));
const unreadable = [
  ["a Blob body without the key", {}, () => new Blob([takePending()]), 403],
  ["a Blob body with the key", { "X-Quorin-Key": key }, () => new Blob([takePending()]), 415],
  ["form data with the key", { "X-Quorin-Key": key }, () => {
    const form = new FormData();
    form.append("call", new Blob([takePending()]));
    return form;
  }, 415],
];
for (const [name, headers, body, status] of unreadable) {
  try {
    const response = await fetch("/__ipc", { method: "POST", headers, body: body() });
    check(`${name} is refused unread`, response.status === status, `${response.status} ${await response.text()}`);
  } catch (error) {
    check(`${name} is refused unread`, false, failed(error));
  }
}

// A note can frame the page's own address. The framed copy gets no launch key and no IPC: its own
// calls go nowhere, and a Blob it posts is refused; the window and its note stay.
const noteText = () => (document.querySelector(".cm-content") || {}).textContent || "";
const noteBefore = noteText();
try {
  const frame = document.createElement("iframe");
  frame.src = "/index.html";
  const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
  document.body.append(frame);
  await loaded;
  await sleep(1000);  // the framed copy's start-up runs and tries its first calls
  const inner = frame.contentWindow;
  check("a framed copy of the page gets no launch key", inner.__QUORIN__ === undefined, JSON.stringify(inner.__QUORIN__));
  check("a framed copy of the page gets no lane", inner.__quorinLane === undefined, typeof inner.__quorinLane);
  const posted = await inner.fetch("/__ipc", { method: "POST", body: new inner.Blob([takePending()]) });
  check("a Blob posted by a framed copy is refused", posted.status === 403, posted.status);
  frame.remove();
  const alive = await call("take_pending_open");
  check("the window answers after the framed copy", alive.ok === true, JSON.stringify(alive));
  check("the note stays open after the framed copy", noteText() === noteBefore && noteBefore.includes("Smoke test"),
    `before ${JSON.stringify(noteBefore)}, after ${JSON.stringify(noteText())}`);
} catch (error) {
  check("a framed copy of the page gets no IPC", false, failed(error));
}

window.__smokeInline = 0;
const script = document.createElement("script");
script.textContent = "window.__smokeInline = 1;";
document.body.append(script);
const holder = document.createElement("div");
holder.innerHTML = '<img src="data:," onerror="window.__smokeInline = 2">';
document.body.append(holder);
await sleep(300);
check("inline scripts and event handlers do not run", window.__smokeInline === 0, `marker ${window.__smokeInline}`);
script.remove();
holder.remove();

const before = location.href;
const link = document.createElement("a");
link.href = "https://example.invalid/";
link.textContent = "outside";
document.body.append(link);
link.click();
const blank = document.createElement("a");
blank.href = "https://example.invalid/blank";
blank.target = "_blank";
document.body.append(blank);
blank.click();
const popup = window.open("https://example.invalid/popup");
await sleep(500);
check("a link to an outside address does not navigate the window", location.href === before, location.href);
check("window.open opens nothing", popup === null, String(popup));
link.remove();
blank.remove();

try {
  await fetch("http://127.0.0.1:9/");
  check("a fetch to another origin fails", false, "it succeeded");
} catch (error) {
  check("a fetch to another origin fails", true);
}
try {
  const data = await fetch("data:text/plain,ok");
  check("a fetch of a data: URL works", (await data.text()) === "ok");
} catch (error) {
  check("a fetch of a data: URL works", false, failed(error));
}

// The page's dialogs belong to the shell: bad options are refused, and a dialog the user cancels
// answers null (window-smoke.sh presses Escape in the dialog of this title).
try {
  const bad = await call("plugin:dialog|open", { options: { multiple: "yes" } });
  check("the open dialog refuses bad options", bad.ok === false && bad.error.startsWith("invalid dialog options"),
    JSON.stringify(bad));
  const cancelled = await call("plugin:dialog|open", { options: { title: "Smoke test: cancel me" } });
  check("a cancelled open dialog answers null", cancelled.ok === true && cancelled.value === null,
    JSON.stringify(cancelled));
} catch (error) {
  check("a cancelled open dialog answers null", false, failed(error));
}

// The sandboxed web process still makes sound.
try {
  const offline = new OfflineAudioContext(1, 4410, 44100);
  const tone = offline.createOscillator();
  tone.connect(offline.destination);
  tone.start();
  const rendered = (await offline.startRendering()).getChannelData(0);
  check("Web Audio renders in the sandboxed page", rendered.some((v) => v !== 0), "silence");
} catch (error) {
  check("Web Audio renders in the sandboxed page", false, failed(error));
}

// The music plugin's sounds leave through the page's own code: the WAV in binary, the stop as a
// message; and a recording the user picks decodes to the analysis rate.
try {
  const { music } = await import("/assets/main.js");
  const seen = [];
  const realFetch = window.fetch;
  window.fetch = (input, init) => {
    if (String(input).endsWith("/__ipc")) seen.push(init && init.body instanceof Uint8Array ? "binary" : "other");
    return realFetch(input, init);
  };
  try {
    await music.soundCommands.play(music.encodeWav([new Float32Array(4410)], 44100));
    await music.soundCommands.stop();
  } finally {
    window.fetch = realFetch;
  }
  check("a play and a stop from the page's code reach play_audio in binary and stop_audio",
    seen.length === 1 && seen[0] === "binary", JSON.stringify(seen));
  const tone = Float32Array.from({ length: 22050 }, (_, i) => 0.3 * Math.sin(i / 10));
  const samples = await music.decodeAudioFile16k(new Blob([music.encodeWav([tone], 22050)], { type: "audio/wav" }));
  check("a picked WAV decodes to 16 kHz samples", samples !== null && samples.length === 16000,
    samples === null ? "null" : samples.length);
  // Notes go onto the offline graph shortly before they sound, while the render is suspended.
  const wav = await music.renderNotesToWav([{ freq: 440, at: 4.2, dur: 0.5 }], 5);
  const pcm = wav && new Int16Array(wav.buffer, 44);
  const loudest = (from, to) => Math.max(...Array.from(pcm.subarray(from * 22050, to * 22050), Math.abs));
  check("a note four seconds into an offline render sounds there", pcm !== null && loudest(0, 4) === 0 && loudest(4.2, 4.7) > 1000,
    pcm === null ? "no render" : `${loudest(0, 4)} before, ${loudest(4.2, 4.7)} during`);
} catch (error) {
  check("a play and a stop from the page's code reach play_audio in binary and stop_audio", false, failed(error));
}

// The drone and typesetting tools: the built-in drone file decodes from the app's own scheme, the
// synth drone renders offline, and a typeset picture rasterises from its data: URL.
try {
  const { music } = await import("/assets/main.js");
  const recording = await music.loadBuiltInDrone();
  check("the built-in drone decodes from quorin://",
    recording !== null && recording.numberOfChannels === 2 && Math.abs(recording.duration - 22.76) < 0.01,
    recording === null ? "null" : `${recording.numberOfChannels} ch, ${recording.duration} s`);
  const drone = await music.renderSynthDrone(261.63, "Pa", 0, 2, 0.8);
  check("two seconds of synth drone render offline", drone !== null && drone.length === 44 + 2 * 88200,
    drone === null ? "null" : drone.length);
  const svg = music.buildScoreSvg(music.parseScore("kriti: Smoke & <test>\nwestern: on\nS R G P | D S+ ||\nSa: a b c d e f"));
  const png = await music.rasterizeSvg(svg);
  const size = /width="(\d+)" height="(\d+)"/.exec(svg);
  const header = png && new DataView(png.buffer, png.byteOffset);
  check("a typeset picture rasterises to a PNG at twice its size",
    header !== null && header.getUint32(16) === 2 * Number(size[1]) && header.getUint32(20) === 2 * Number(size[2]),
    header === null ? "null" : `${header.getUint32(16)} × ${header.getUint32(20)}`);
} catch (error) {
  check("the built-in drone decodes from quorin://", false, failed(error));
}

// Recordings: the shared recorder takes from the (stand-in) microphone, a picked file plays from a
// blob: URL, and a separated voice read back as a data: URI decodes.
try {
  const { music } = await import("/assets/main.js");
  // Where the engine has audio worklets, the take goes through the recorder's worklet module,
  // served from quorin:// under the page's script policy.
  const Worklet = window.AudioWorkletNode;
  const worklets = [];
  if (Worklet) {
    window.AudioWorkletNode = class extends Worklet {
      constructor(...args) {
        super(...args);
        worklets.push(args[1]);
      }
    };
  }
  // A take belongs to the tool that started it; this check is one more such tool.
  const owner = {};
  const started = await music.startRecording(owner);
  await sleep(600);
  const take = music.stopRecording(owner);
  if (Worklet) window.AudioWorkletNode = Worklet;
  check("the recorder takes from the microphone", started && take !== null && take.mono.length > 0 && take.sr > 0,
    `${started} ${take && take.mono.length} ${take && take.sr}`);
  check("the recorder uses its audio worklet where the engine has one", !Worklet || worklets.join() === "quorin-recorder",
    `${typeof Worklet} ${worklets.join()}`);
  const tone = Float32Array.from({ length: 22050 }, (_, i) => 0.3 * Math.sin(i / 10));
  const wavBytes = music.encodeWav([tone], 22050);
  const url = URL.createObjectURL(new Blob([wavBytes], { type: "audio/wav" }));
  const audio = new Audio();
  const loaded = await new Promise((resolve) => {
    audio.addEventListener("loadedmetadata", () => resolve(audio.duration), { once: true });
    audio.addEventListener("error", () => resolve(`error ${audio.error && audio.error.code}`), { once: true });
    audio.src = url;
    setTimeout(() => resolve("timeout"), 5000);
  });
  URL.revokeObjectURL(url);
  check("an audio element plays a blob: URL", Math.abs(loaded - 1) < 0.01, loaded);
  let binary = "";
  for (const b of wavBytes) binary += String.fromCharCode(b);
  const fetched = await fetch(`data:audio/wav;base64,${btoa(binary)}`);
  const ctx = new AudioContext();
  const decoded = await ctx.decodeAudioData(await fetched.arrayBuffer());
  await ctx.close();
  check("a data: WAV fetches and decodes", decoded.length > 0 && Math.abs(decoded.duration - 1) < 0.01, decoded.duration);
} catch (error) {
  check("the recorder takes from the microphone", false, failed(error));
}

// A note's notation block is drawn as a swara grid in the preview and under the block in the editor.
try {
  const page = await import("/assets/main.js");
  const view = page.mainEditorView();
  view.dispatch({ changes: { from: view.state.doc.length, insert: "\n```carnatic\nraga: Mohanam\nS R1 G ||\n```\n" } });
  await page.togglePreview(true);
  for (let i = 0; i < 100 && !document.querySelector("#preview .pv .cn-block"); i++) await sleep(100);
  const cells = [...document.querySelectorAll("#preview .pv .cn-block .cn-sw")].map((c) => c.textContent).join(" ");
  check("the preview draws a notation block as a grid", cells === "S R1 G", cells);
  const bad = document.querySelector("#editor .cn-inline .cn-sw.cn-bad");
  check("the editor draws the grid under the block", bad !== null && bad.title === "R1 not in Mohanam (uses R2)",
    bad ? bad.title : document.querySelector("#editor .cn-inline") ? "no marked swara" : "no inline grid");
  await page.togglePreview(false);
} catch (error) {
  check("the preview draws a notation block as a grid", false, failed(error));
}

// A note's refresh and base are left out of the preview: the window, its base and the unsaved
// text stay, and the page's own modules still load.
try {
  const page = await import("/assets/main.js");
  await sleep(300);  // the editor shown again by the check above settles first, as between a user's clicks
  const view = page.mainEditorView();
  const base = document.baseURI;
  window.__smokeSameWindow = true;
  const hostile = '\n<meta http-equiv="refresh" content="0;url=/"><base href="/nothing/deeper/">\n\n<p class="smoke-kept">kept</p>\n';
  const text = `${view.state.doc}${hostile}`;
  view.dispatch({ changes: { from: view.state.doc.length, insert: hostile } });
  await page.togglePreview(true);
  for (let i = 0; i < 50 && !document.querySelector("#preview .pv .smoke-kept"); i++) await sleep(100);
  await sleep(800);  // a refresh would have begun by now
  const imports = await import("/assets/main.js").then(() => "loads", failed);
  const kept = { same: window.__smokeSameWindow === true, base: document.baseURI === base, imports,
    text: page.mainEditorText() === text, shown: document.querySelector("#preview .pv .smoke-kept") !== null };
  check("a note's refresh and base leave the window, its base and its unsaved text",
    Object.values(kept).every((v) => v === true || v === "loads"), JSON.stringify(kept));
  await page.togglePreview(false);
} catch (error) {
  check("a note's refresh and base leave the window, its base and its unsaved text", false, failed(error));
}

// A long note through the page's own transport: its text goes out of the JSON on the way in and
// reaches the page apart from the reply on the way back, and arrives whole both ways.
try {
  const page = await import("/assets/main.js");
  const path = `${smokeArgs.scratch}/long-note.md`;
  const text = "# Long\n\n" + 'A "quoted" line \\ with é, 😀 and\ttabs.\n'.repeat(4000);
  await page.invoke("write_file", { path, contents: text });
  const loaded = await page.invoke("load_document", { path });
  const html = await page.invoke("render_fragment", { text });
  check("a long note travels whole both ways", loaded === text && typeof html === "string" &&
    html.startsWith("<h1") && html.split("😀").length === 4001,
    `loaded ${typeof loaded} of ${loaded && loaded.length}, html ${typeof html} of ${html && html.length}`);
} catch (error) {
  check("a long note travels whole both ways", false, failed(error));
}

// The lane of the window's module in the web process: the shell applies the launch key and the
// argument rules to what comes through it, and checks where its texts lie.
const lane = window.__quorinLane;
const throughLane = (header, texts = []) => new Promise((resolve) => {
  lane.begin();
  texts.forEach((text) => lane.write(text));
  lane.send(JSON.stringify(header), (kind, text, value) => resolve({ kind, text, value }));
});
if (!lane) {
  check("the window's module gives the page its lane", false, "window.__quorinLane is missing");
} else {
  const cases = [
    ["a lane call without the launch key is refused", { key: "0".repeat(32), id: 1, cmd: "take_pending_open", args: {} }, [],
      { kind: "refused", text: "forbidden" }],
    ["a lane call whose text lies outside the lane is refused", { key, id: 2, cmd: "render_fragment", args: { text: { __text__: [0, 1 << 30] } } }, [],
      { kind: "refused", text: "malformed request: text outside the body" }],
    ["a lane call of an unknown command is answered with the usual error", { key, id: 3, cmd: "nope", args: {} }, [],
      { kind: "reply", text: JSON.stringify({ ok: false, error: "Command nope not found", channelMessages: 0 }) }],
  ];
  try {
    const text = "# Hi é\n";
    const viaMessage = await call("render_fragment", { text });
    const bytes = new TextEncoder().encode(text).length;
    cases.push(["a lane call's text is read as the same text in a script message",
      { key, id: 4, cmd: "render_fragment", args: { text: { __text__: [0, bytes] } } }, [text],
      { kind: "reply", text: JSON.stringify(viaMessage) }]);
  } catch (error) {
    check("a lane call's text is read as the same text in a script message", false, failed(error));
  }
  for (const [name, header, texts, expected] of cases) {
    try {
      calls += 1;
      const got = await throughLane(header, texts);
      check(name, got.kind === expected.kind && got.text === expected.text, JSON.stringify(got));
    } catch (error) {
      check(name, false, failed(error));
    }
  }
}

// A streamed AI reply from the fake Ollama server that window-smoke.sh started (smokeArgs.ollama):
// through the page's own transport and connection, every piece arrives, in order, before the call
// settles.
try {
  const page = await import("/assets/main.js");
  const pieces = [];
  let settledAfter = -1;
  const onChunk = new page.Channel((piece) => pieces.push(piece));
  const result = await page.invoke("ai_chat_stream", {
    provider: "ollama", model: "smoke", baseUrl: smokeArgs.ollama, apiKey: null, system: null,
    messages: [{ role: "user", content: "hi" }], onChunk,
  });
  settledAfter = pieces.length;
  check("ai_chat_stream's pieces arrive in order before the call settles",
    result === null && settledAfter === smokeArgs.pieces.length && pieces.join("|") === smokeArgs.pieces.join("|"),
    `result ${JSON.stringify(result)}, pieces ${JSON.stringify(pieces)} (${settledAfter} before settling)`);
} catch (error) {
  check("ai_chat_stream's pieces arrive in order before the call settles", false, failed(error));
}

// The key store's envelope code (smokeEnvelope, bundled in front of this script) on the web view's
// own Web Crypto opens the key that the browser sealed for the older layout.
try {
  const { deriveAesKey, decryptText, fromBase64 } = smokeEnvelope;
  const fixture = smokeArgs.legacy.aiKey;
  const key = await deriveAesKey(smokeArgs.legacy.passphrase, fromBase64(fixture.salt));
  const text = await decryptText(fixture.envelope, key);
  check("Web Crypto opens a stored AI key", text === fixture.plaintext, text);
} catch (error) {
  check("Web Crypto opens a stored AI key", false, failed(error));
}

const module = document.querySelector('script[type="module"]') !== null;
return JSON.stringify({ checks, calls, module });
