// Figures measured inside the real window by bench/window-bench.sh (through the shell's
// QUORIN_BENCH hook): the body of an async function returning {figures: {name: value}}. The calls
// go through the page's own transport (quorinTransport, bundled in front of this script);
// benchArgs.file names a file of benchArgs.size bytes for the read-back.
const figures = {};
const transport = quorinTransport.createWebkitTransport(window);
let nextId = 1000000;
const call = (cmd, args = {}) => transport.send(nextId++, cmd, args);
const ms = (value) => Number(value.toFixed(1));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// The page's half of the launch's time line, in milliseconds since the launch (benchArgs.launchMs,
// on the same wall clock as the shell's steps).
const sinceLaunch = (t) => ms(performance.timeOrigin + t - benchArgs.launchMs);
const navigation = performance.getEntriesByType("navigation")[0];
figures["step:page-received"] = sinceLaunch(navigation.responseEnd);
figures["step:page-parsed"] = sinceLaunch(navigation.domInteractive);
figures["step:dom-content-loaded"] = sinceLaunch(navigation.domContentLoadedEventStart);
for (const entry of [...performance.getEntriesByType("paint"), ...performance.getEntriesByType("mark")]) {
  figures[`step:${entry.name}`] = sinceLaunch(entry.startTime);
}

// No-op round trip: 1,000 sequential calls, timed by the shell between the two marker calls
// (the page's clock is coarsened to a millisecond).
for (let i = 0; i < 50; i += 1) await call("take_pending_open");
await call("bench:round-trips");
for (let i = 0; i <= 1000; i += 1) {
  const reply = await call("take_pending_open");
  if (!reply.ok) throw new Error(`take_pending_open failed: ${reply.error}`);
}
await call("bench:round-trips-end");

// 16 MB from the page to a native command, from the Uint8Array in hand to the reply.
const size = benchArgs.size;
const bytes = new Uint8Array(size);
for (let i = 0; i < size; i += 1) bytes[i] = (i * 31) & 255;
const up = [];
for (let i = 0; i < 5; i += 1) {
  const start = performance.now();
  const reply = await call("play_audio", { bytes });
  up.push(performance.now() - start);
  if (!reply.ok) throw new Error(`play_audio failed: ${reply.error}`);
}
figures["bytes-page-to-native-ms-median-of-5"] = ms(median(up));

// A 16 MB reply from a native command to a Uint8Array in the page.
const down = [];
for (let i = 0; i < 5; i += 1) {
  const start = performance.now();
  const reply = await call("read_file_bytes", { path: benchArgs.file });
  down.push(performance.now() - start);
  if (!reply.ok) throw new Error(`read_file_bytes failed: ${reply.error}`);
  if (!(reply.value instanceof Uint8Array) || reply.value.byteLength !== size) {
    throw new Error(`read_file_bytes answered ${reply.value && reply.value.byteLength} bytes`);
  }
}
figures["bytes-native-to-page-ms-median-of-5"] = ms(median(down));
figures["bytes-size"] = size;

// The text round trips of a 1 MiB note, as the page makes them: each from the call to the value in
// hand (the reply's parse included), median of 5, and each of the 5 (the first ones pay for fresh
// memory and for collecting the 16 MB arrays above). They are traced too ("as-called"): the page's
// share of sending ends when the transport has handed the call over, and the value in hand is both
// the answer and its decode, so page-decode reads 0 and to-page holds all of the page's way back.
const trace = [];
const roundTrips = async (cmd, args) => {
  const times = [];
  let reply;
  for (let i = 0; i < 5; i += 1) {
    const id = nextId;
    const start = performance.now();
    const pending = call(cmd, args);
    const sent = performance.now();
    reply = await pending;
    const done = performance.now();
    times.push(done - start);
    trace.push({ label: `${cmd}/as-called`, id, marks: [start, sent, done, done].map(sinceLaunch) });
    if (!reply.ok) throw new Error(`${cmd} failed: ${reply.error}`);
  }
  figures[`${cmd}-ms-each`] = times.map(ms).join(" ");
  return { ms: ms(median(times)), value: reply.value };
};
const loaded = await roundTrips("load_document", { path: benchArgs.note });
const text = loaded.value;
figures["note-chars"] = text.length;
figures["load_document-ms-median-of-5 (goal 15)"] = loaded.ms;
const rendered = await roundTrips("render_fragment", { text });
figures["render_fragment-ms-median-of-5 (goal 20)"] = rendered.ms;
figures["analyze-ms-median-of-5 (goal 30)"] = (await roundTrips("analyze", { source: text, blocks: false, outline: false })).ms;
figures["write_file-ms-median-of-5 (goal 15)"] = (await roundTrips("write_file", { path: benchArgs.saved, contents: text })).ms;

// The ways a call can travel, each with the page's parse, interleaved so that all see the same
// moments of a busy machine: the script message handler (JSON text), the binary POST (long texts
// outside the JSON) and the lane (below). A long text reply reaches the page on its own either way. Each
// call is traced: the page's marks [start, sent, answered, done] around the shell's own times of
// the call show where the time goes.
const key = window.__QUORIN__.key;
const handler = window.webkit.messageHandlers.quorin;
const withText = async (id, reply) => {
  if (reply.textFollows) reply.value = await window.__quorinText.take(id);
  return reply;
};
const ways = {
  message: async (id, cmd, args, mark) => {
    const text = JSON.stringify({ key, id, cmd, args });
    mark();
    const answer = await handler.postMessage(text);
    mark();
    return withText(id, JSON.parse(answer));
  },
  post: async (id, cmd, args, mark) => {
    const body = quorinTransport.encodeBinaryRequest(key, id, cmd, args);
    mark();
    const headers = { "Content-Type": quorinTransport.BINARY_CALL_TYPE, "X-Quorin-Key": key };
    const response = await fetch("/__ipc", { method: "POST", headers, body });
    mark();
    const header = response.headers.get("X-Quorin-Reply");
    if (header === null) return withText(id, JSON.parse(await response.text()));
    const reply = JSON.parse(header);
    reply.value = await response.text();
    return reply;
  },
};
// The lane of the window's module in the web process, when it is there: the texts straight into
// shared memory, the call's JSON as a small message.
const lane = window.__quorinLane;
if (lane) {
  ways.lane = (id, cmd, args, mark) => {
    const sent = quorinTransport.sendThroughLane(lane, key, id, cmd, args);
    if (!sent) throw new Error(`${cmd}: no room in the lane`);
    mark();
    return sent.then((reply) => {
      mark();
      return reply;
    });
  };
}
figures["lane-present"] = lane ? 1 : 0;
// The page's share of putting the 1 MiB text into the lane (the module converts it to UTF-8 into
// the shared memory): a mean over 55 writes, since the page's clock is coarsened to a millisecond.
if (lane) {
  const t = performance.now();
  for (let i = 0; i < 55; i += 1) {
    lane.begin();
    lane.write(text);
  }
  lane.begin();
  figures["page-lane-write-ms-mean-of-55"] = ms((performance.now() - t) / 55);
}
// The page's share of sending a 1 MiB text: the whole call as JSON text, and the POST's body.
{
  const parts = { "call-as-json": [], "call-as-post-body": [] };
  for (let i = 0; i < 11; i += 1) {
    let t = performance.now();
    JSON.stringify({ key, id: 1, cmd: "render_fragment", args: { text } });
    parts["call-as-json"].push(performance.now() - t);
    t = performance.now();
    quorinTransport.encodeBinaryRequest(key, 1, "render_fragment", { text });
    parts["call-as-post-body"].push(performance.now() - t);
  }
  for (const [name, values] of Object.entries(parts)) figures[`page-encode-${name}-ms-median-of-11`] = ms(median(values));
}
const compare = async (cmd, args) => {
  const times = Object.fromEntries(Object.keys(ways).map((name) => [name, []]));
  for (let i = 0; i < 11; i += 1) {
    for (const [name, send] of Object.entries(ways)) {
      const id = nextId++;
      const marks = [performance.now()];
      const reply = await send(id, cmd, args, () => marks.push(performance.now()));
      marks.push(performance.now());
      if (!reply.ok) throw new Error(`${cmd} via ${name} failed: ${reply.error}`);
      if ((cmd === "load_document" || cmd === "render_fragment") && typeof reply.value !== "string") {
        throw new Error(`${cmd} via ${name}: no text`);
      }
      times[name].push(marks[3] - marks[0]);
      trace.push({ label: `${cmd}/${name}`, id, marks: marks.map(sinceLaunch) });
    }
  }
  for (const [name, values] of Object.entries(times)) figures[`${cmd}-via-${name}-ms-median-of-11`] = ms(median(values));
};
await compare("load_document", { path: benchArgs.note });
await compare("render_fragment", { text });
await compare("analyze", { source: text, blocks: false, outline: false });
await compare("write_file", { path: benchArgs.saved, contents: text });
figures["render_fragment-reply-chars"] = rendered.value.length;

// What a long text reply would cost the page inside the reply's JSON: parsing render_fragment's
// reply as JSON text, median of 7.
const replyText = JSON.stringify({ ok: true, value: rendered.value, channelMessages: 0 });
const parses = [];
for (let i = 0; i < 7; i += 1) {
  const start = performance.now();
  JSON.parse(replyText);
  parses.push(performance.now() - start);
}
figures["render_fragment-reply-page-parse-ms-median-of-7"] = ms(median(parses));

return JSON.stringify({ figures, trace });
