// Transport for pages served by quorin-bridge (browser tests): requests are POSTed to /__ipc with
// the bridge's token, channel messages and events arrive on the /__events stream. Calls carrying
// byte arrays, and those answered with bytes, travel in the window's binary form both ways, so the
// bytes never pass through JSON; the rest as JSON text, and short JSON calls made in the same turn
// together in one request (see CallBatcher). A long text reply to a call sent alone comes back as
// the body itself, as the window hands long texts over apart from the JSON. The stream is
// opened as soon as a receiver is installed, and every later request waits until it is live, so no
// message of a call can be missed.
import { BINARY_CALL_TYPE, encodeBinaryRequest, readPostReply } from "./webkit-transport";
import { BYTES_REPLIES, type Transport, type WireMessage, type WireReply } from "./wire";

export interface EventStream {
  onopen: ((ev: Event) => unknown) | null;
  onmessage: ((ev: MessageEvent) => unknown) | null;
  onerror: ((ev: Event) => unknown) | null;
  readonly readyState: number;
}

export interface BridgeOptions {
  token: string;
  /** Origin of the bridge; empty means the page's own. */
  base?: string;
  /** Names this page's event stream, so the bridge sends the page's channel messages to it. */
  client?: string;
  fetch?: typeof fetch;
  openStream?: (url: string) => EventStream;
}

const CLOSED = 2;

export function createBridgeTransport(options: BridgeOptions): Transport {
  const base = options.base ?? "";
  const client = options.client ?? randomClientId();
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const openStream = options.openStream ?? ((url: string) => new EventSource(url) as EventStream);

  // The stream opens with the receiver: a transport that only sends (the page's first call, made
  // before the page's connection exists) needs none, and opens none.
  let live: Promise<void> | null = null;
  const post = (type: string, body: string | Uint8Array<ArrayBuffer>) =>
    doFetch(`${base}/__ipc`, {
      method: "POST",
      headers: { "Content-Type": type, "X-Quorin-Token": options.token, "X-Quorin-Client": client },
      body: requestBody(body),
    });
  const batcher = new CallBatcher(post);
  const openEvents = (receiver: (msg: WireMessage) => void): Promise<void> => {
    const query = new URLSearchParams({ token: options.token, client });
    const stream = openStream(`${base}/__events?${query}`);
    stream.onmessage = (ev) => receiver(JSON.parse(String(ev.data)) as WireMessage);
    return new Promise<void>((resolve, reject) => {
      stream.onopen = () => resolve();
      stream.onerror = () => {
        if (stream.readyState === CLOSED) reject(new Error("the bridge's event stream is closed"));
      };
    });
  };

  return {
    onMessage(fn) {
      live = openEvents(fn);
    },

    async send(id, cmd, args): Promise<WireReply> {
      await live;
      const binary = BYTES_REPLIES.has(cmd) || Object.values(args).some((v) => v instanceof Uint8Array);
      if (binary) return post(BINARY_CALL_TYPE, encodeBinaryRequest(options.token, id, cmd, args)).then(readReply);
      const text = encodeRequest(options.token, id, cmd, args);
      return text.length < LONG_REQUEST ? batcher.add(id, text) : post("application/json", text).then(readReply);
    },
  };
}

/** Calls' JSON texts, one a line, in one request; the bridge answers each on its own line as it finishes. */
export const BATCH_CALL_TYPE = "application/x-quorin-batch";

interface QueuedCall {
  id: number;
  text: string;
  settle: { resolve: (reply: WireReply) => void; reject: (error: Error) => void };
}

// Each request costs the browser several milliseconds of its own, and it keeps only a few open to
// one origin at a time, so a page that reads many notes at once waited mostly on requests, not on
// the native side. Short JSON calls made in the same turn therefore go out together once the turn
// ends; a lone call still goes as itself.
class CallBatcher {
  #queued: QueuedCall[] = [];

  constructor(private readonly post: (type: string, body: string) => Promise<Response>) {}

  add(id: number, text: string): Promise<WireReply> {
    return new Promise((resolve, reject) => {
      if (this.#queued.push({ id, text, settle: { resolve, reject } }) === 1) queueMicrotask(() => this.#flush());
    });
  }

  #flush(): void {
    const calls = this.#queued;
    this.#queued = [];
    if (calls.length === 1) {
      const [{ text, settle }] = calls as [QueuedCall];
      this.post("application/json", text).then(readReply).then(settle.resolve, settle.reject);
      return;
    }
    const pending = new Map(calls.map((call) => [call.id, call.settle]));
    this.post(BATCH_CALL_TYPE, calls.map((call) => call.text).join("\n"))
      .then((response) => readReplyLines(response, pending))
      .catch((error: unknown) => {
        for (const settle of pending.values()) settle.reject(error instanceof Error ? error : new Error(String(error)));
      });
  }
}

// Settles each call as its line arrives; calls still open when the answer ends fail.
async function readReplyLines(response: Response, pending: Map<number, QueuedCall["settle"]>): Promise<void> {
  checkStatus(response);
  const reader = response.body!.pipeThrough(new TextDecoderStream()).getReader();
  // A long reply arrives in many chunks: its parts are joined once its line is complete.
  let parts: string[] = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    let start = 0;
    for (let end = value.indexOf("\n"); end >= 0; end = value.indexOf("\n", start)) {
      parts.push(value.slice(start, end));
      const { id, reply } = JSON.parse(parts.join("")) as { id: number; reply: WireReply };
      pending.get(id)?.resolve(reply);
      pending.delete(id);
      parts = [];
      start = end + 1;
    }
    parts.push(value.slice(start));
  }
  if (pending.size > 0) throw new Error("the bridge is stopping");
}

function checkStatus(response: Response): void {
  if (response.status === 403) throw new Error("forbidden");
  if (!response.ok) throw new Error(`bridge answered HTTP ${response.status}`);
}

/** Requests this long (UTF-16 units of JSON text, or bytes of the binary form) or longer go as a Blob. */
export const LONG_REQUEST = 64 * 1024;

// A short body goes out with the request's headers in one write, while a Blob is first registered
// with the browser and sent apart, which made each of many small calls several times slower. A
// long one, though, is handed over far faster as a Blob: the text of a long note is converted on
// the page's thread (the Blob holds its UTF-8 bytes, converted by the engine in one step), and ten
// megabytes of a recording took several times as long as a typed array.
function requestBody(body: string | Uint8Array<ArrayBuffer>): string | Uint8Array<ArrayBuffer> | Blob {
  return body.length < LONG_REQUEST ? body : new Blob([body]);
}

/** The request as JSON, in the window's shape; byte arrays below the top level become arrays of numbers 0..255. */
export function encodeRequest(key: string, id: number, cmd: string, args: Record<string, unknown>): string {
  // A replacer sends every value through a call and keeps the engine off its fast path; most
  // requests (a whole note among them) hold no byte array and need none.
  return JSON.stringify({ key, id, cmd, args }, holdsBytes(args) ? bytesAsNumbers : undefined);
}

/** A single call's reply, read as the window reads a POST's. */
async function readReply(response: Response): Promise<WireReply> {
  checkStatus(response);
  // Chromium hands text() or arrayBuffer() a body of megabytes at about 35 MB/s, and the whole body
  // as a Blob ten times faster; the window's engine is the other way round, so only this reads
  // through a Blob.
  return readPostReply(response, true);
}

function bytesAsNumbers(_key: string, value: unknown): unknown {
  return value instanceof Uint8Array ? Array.from(value) : value;
}

function holdsBytes(value: unknown, seen = new Set<object>()): boolean {
  if (value instanceof Uint8Array) return true;
  if (value === null || typeof value !== "object" || seen.has(value)) return false;
  seen.add(value);
  return Object.values(value).some((inner) => holdsBytes(inner, seen));
}

function randomClientId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
