// Transport of the window's web view. Plain calls travel as JSON text through the script message
// handler, whose promise resolves with the reply's JSON text. Calls that carry byte arrays, and
// read_file_bytes, are POSTed in binary to the page's own origin, so the bytes never pass through
// JSON: the body is a 4-byte little-endian length, the request as JSON with each byte-array
// argument replaced by {"__bytes__": [offset, length]}, then the bytes those offsets point into.
// A bytes reply, or a text reply to a POST, comes back as the raw body, with the rest of the reply
// in the X-Quorin-Reply header ("text": true for a text).
// Calls that carry a long text (a whole note to render, analyse or save) are POSTed too, the text
// outside the JSON as UTF-8 ({"__text__": [offset, length]}): measured in the window, a megabyte
// of text reaches the native side about twice as fast in a request body as in a script message.
// A long text reply, to either kind of call, reaches the page on its own, as the argument of a
// function the window calls in the page (it lands in window.__quorinText), and the reply says
// "textFollows": measured, that takes half the time or less of the reply's JSON (escaped, then
// parsed here) and of a response body (which the engine reads in small chunks).
// When the window's module runs in the web process (window.__quorinLane), a call with a long text
// goes through its lane instead: the texts are written as UTF-8 straight into memory the window
// shares with the page, the call's JSON (the same as a POST's) travels as a small message, and a
// long text reply comes back the same way, so that no megabyte passes through the engine's IPC.
// The key and the body's type travel in headers too: the window refuses a request without them
// before it touches the body, since a body the engine holds as a Blob or as form data cannot be
// read safely on the native side.
import { BYTES_REPLIES, hostInfo, type Transport, type WireMessage, type WireReply } from "./wire";

const IPC_ENDPOINT = "/__ipc";
export const BINARY_CALL_TYPE = "application/x-quorin-call";

/** Text arguments at least this long, together (UTF-16 units), make a call go as a POST. */
export const LONG_TEXT = 64 * 1024;

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface TextSlot {
  take(call: number): Promise<string>;
}

/** The window's module's end of the lane; see the note at the top. */
export interface Lane {
  /** Starts putting a call together. */
  begin(): void;
  /** Appends a text as UTF-8 to that call; the bytes written, or -1 when the lane has no room for
   *  it now. */
  write(text: string): number;
  /** Sends that call, whose JSON refers to its texts by their place among them; done("reply",
   *  json, text) or done("refused", why). */
  send(header: string, done: (kind: string, text: string, value?: string) => void): void;
}

type WebkitWindow = Window & {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  __quorinReceive?: (message: WireMessage) => void;
  __quorinText?: TextSlot;
  __quorinLane?: Lane;
};

type ArrivingReply = WireReply & { textFollows?: boolean; text?: boolean };

export function isWebkitHost(win: Window = window): boolean {
  return hostInfo(win)?.transport === "webkit";
}

export function createWebkitTransport(win: Window = window): Transport {
  const host = win as WebkitWindow;
  const key = hostInfo(win)?.key ?? "";
  const handler = host.webkit?.messageHandlers?.["quorin"];

  return {
    onMessage(receiver) {
      // The shell's document-start script queues what arrives before this and hands it over now.
      host.__quorinReceive = receiver;
    },

    async send(id, cmd, args): Promise<WireReply> {
      const bytes = BYTES_REPLIES.has(cmd) || Object.values(args).some((v) => v instanceof Uint8Array);
      const laneCall = !bytes && host.__quorinLane ? sendThroughLane(host.__quorinLane, key, id, cmd, args) : null;
      if (laneCall) return laneCall;
      if (bytes || carriesLongText(args)) {
        return withText(host, id, await sendBinary(win, key, encodeBinaryRequest(key, id, cmd, args)));
      }
      if (!handler) throw new Error("the window's message handler is missing");
      const text = await handler.postMessage(JSON.stringify({ key, id, cmd, args }, bytesAsArrays));
      return withText(host, id, JSON.parse(String(text)) as ArrivingReply);
    },
  };
}

function carriesLongText(args: Record<string, unknown>): boolean {
  let length = 0;
  for (const value of Object.values(args)) {
    if (typeof value === "string") length += value.length;
  }
  return length >= LONG_TEXT;
}

/** A top-level text argument at least this long (UTF-16 units) travels outside the JSON, as UTF-8. */
export const TEXT_OUTSIDE_JSON = 4 * 1024;

const encoder = new TextEncoder();

/** The arguments as the call's JSON has them: top-level Uint8Array arguments, and long texts, each
 *  replaced by its place in the blob area, where `addBlob` puts it (a text as UTF-8). */
function blobArgs(
  args: Record<string, unknown>,
  addBlob: (value: Uint8Array | string) => [number, number],
): Record<string, unknown> {
  const headerArgs: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(args)) {
    if (value instanceof Uint8Array) {
      headerArgs[name] = { __bytes__: addBlob(value) };
    } else if (isOutsideText(value)) {
      headerArgs[name] = { __text__: addBlob(value) };
    } else {
      headerArgs[name] = value;
    }
  }
  return headerArgs;
}

function isOutsideText(value: unknown): value is string {
  return typeof value === "string" && value.length >= TEXT_OUTSIDE_JSON && isWellFormed(value);
}

/** The binary request body: top-level Uint8Array arguments, and long texts (as UTF-8), travel
 *  outside the JSON, in the blob area. */
export function encodeBinaryRequest(
  key: string,
  id: number,
  cmd: string,
  args: Record<string, unknown>,
): Uint8Array<ArrayBuffer> {
  const blobs: Uint8Array[] = [];
  let blobLength = 0;
  const headerArgs = blobArgs(args, (value) => {
    const blob = typeof value === "string" ? utf8(value) : value;
    blobs.push(blob);
    blobLength += blob.byteLength;
    return [blobLength - blob.byteLength, blob.byteLength];
  });
  const header = encoder.encode(JSON.stringify({ key, id, cmd, args: headerArgs }, bytesAsArrays));
  const body = new Uint8Array(4 + header.byteLength + blobLength);
  new DataView(body.buffer).setUint32(0, header.byteLength, true);
  body.set(header, 4);
  let at = 4 + header.byteLength;
  for (const blob of blobs) {
    body.set(blob, at);
    at += blob.byteLength;
  }
  return body;
}

// Encoded into room for the longest UTF-8 it can take, in one pass without escaping anything.
function utf8(text: string): Uint8Array {
  const room = new Uint8Array(text.length * 3);
  return room.subarray(0, encoder.encodeInto(text, room).written);
}

// A text with a lone surrogate keeps to the JSON, where it travels escaped as it is and the
// window's rules for it apply; UTF-8 would turn it into U+FFFD.
function isWellFormed(text: string): boolean {
  const own = (text as string & { isWellFormed?: () => boolean }).isWellFormed;
  return own ? own.call(text) : !/\p{Cs}/u.test(text);
}

/** A call through the lane, or null when the lane has no room for its texts now. */
export function sendThroughLane(
  lane: Lane,
  key: string,
  id: number,
  cmd: string,
  args: Record<string, unknown>,
): Promise<WireReply> | null {
  let at = 0;
  let full = false;
  lane.begin();
  const headerArgs = blobArgs(args, (value) => {
    const written = full ? -1 : lane.write(value as string);
    full ||= written < 0;
    at += Math.max(written, 0);
    return [at - written, written];
  });
  if (full) return null;
  const header = JSON.stringify({ key, id, cmd, args: headerArgs }, bytesAsArrays);
  return new Promise((resolve, reject) => {
    lane.send(header, (kind, text, value) => {
      if (kind !== "reply") return reject(new Error(text));
      try {
        const reply = JSON.parse(text) as ArrivingReply;
        if (reply.text) {
          reply.value = value;
          delete reply.text;
        }
        resolve(reply);
      } catch (e) {
        reject(e instanceof Error ? e : new Error(String(e)));
      }
    });
  });
}

async function withText(host: WebkitWindow, id: number, reply: ArrivingReply): Promise<WireReply> {
  if (!reply.textFollows) return reply;
  delete reply.textFollows;
  if (!host.__quorinText) throw new Error("the window's text slot is missing");
  reply.value = await host.__quorinText.take(id);
  return reply;
}

async function sendBinary(win: Window, key: string, body: Uint8Array<ArrayBuffer>): Promise<ArrivingReply> {
  const headers = { "Content-Type": BINARY_CALL_TYPE, "X-Quorin-Key": key };
  const response = await win.fetch(IPC_ENDPOINT, { method: "POST", headers, body });
  if (response.status === 403) throw new Error("forbidden");
  if (!response.ok) throw new Error(`the window refused the call (HTTP ${response.status}): ${await response.text()}`);
  return readPostReply(response);
}

/** A POST's reply: JSON, or a value sent as the raw body with the rest of the reply in a header. */
export async function readPostReply(response: Response, throughBlob = false): Promise<ArrivingReply> {
  const header = response.headers.get("X-Quorin-Reply");
  if (header === null) return (await response.json()) as ArrivingReply;
  const reply = JSON.parse(header) as ArrivingReply;
  // A text reply is the body itself, as UTF-8: nothing to unescape or parse.
  const body: Response | Blob = throughBlob ? await response.blob() : response;
  reply.value = reply.text ? await body.text() : new Uint8Array(await body.arrayBuffer());
  delete reply.text;
  return reply;
}

// A byte array below the top level (no command takes one) is written as numbers, as elsewhere.
function bytesAsArrays(_key: string, value: unknown): unknown {
  return value instanceof Uint8Array ? Array.from(value) : value;
}
