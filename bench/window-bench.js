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

return JSON.stringify({ figures });
