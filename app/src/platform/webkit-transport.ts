// Transport of the window's web view. Plain calls travel as JSON text through the script message
// handler, whose promise resolves with the reply's JSON text. Calls that carry byte arrays, and
// read_file_bytes, are POSTed in binary to the page's own origin, so the bytes never pass through
// JSON: the body is a 4-byte little-endian length, the request as JSON with each byte-array
// argument replaced by {"__bytes__": [offset, length]}, then the bytes those offsets point into.
// A bytes reply, or a text reply to a POST, comes back as the raw body, with the rest of the reply
// in the X-Quorin-Reply header ("text": true for a text).
// Calls that carry a long text (a whole note to render, analyse or save) are POSTed too: measured
// in the window, a megabyte of text reaches the native side and back several times faster as a
// request body than as a script message, reply included.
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

type WebkitWindow = Window & {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  __quorinReceive?: (message: WireMessage) => void;
};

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
      if (BYTES_REPLIES.has(cmd) || Object.values(args).some((v) => v instanceof Uint8Array) || carriesLongText(args)) {
        return sendBinary(win, key, encodeBinaryRequest(key, id, cmd, args));
      }
      if (!handler) throw new Error("the window's message handler is missing");
      const text = await handler.postMessage(JSON.stringify({ key, id, cmd, args }, bytesAsArrays));
      return JSON.parse(String(text)) as WireReply;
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

/** The binary request body; only top-level Uint8Array arguments travel outside the JSON. */
export function encodeBinaryRequest(
  key: string,
  id: number,
  cmd: string,
  args: Record<string, unknown>,
): Uint8Array<ArrayBuffer> {
  const blobs: Uint8Array[] = [];
  let blobLength = 0;
  const headerArgs: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(args)) {
    if (value instanceof Uint8Array) {
      headerArgs[name] = { __bytes__: [blobLength, value.byteLength] };
      blobs.push(value);
      blobLength += value.byteLength;
    } else {
      headerArgs[name] = value;
    }
  }
  const header = new TextEncoder().encode(JSON.stringify({ key, id, cmd, args: headerArgs }, bytesAsArrays));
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

async function sendBinary(win: Window, key: string, body: Uint8Array<ArrayBuffer>): Promise<WireReply> {
  const headers = { "Content-Type": BINARY_CALL_TYPE, "X-Quorin-Key": key };
  const response = await win.fetch(IPC_ENDPOINT, { method: "POST", headers, body });
  if (response.status === 403) throw new Error("forbidden");
  if (!response.ok) throw new Error(`the window refused the call (HTTP ${response.status}): ${await response.text()}`);
  const header = response.headers.get("X-Quorin-Reply");
  if (header === null) return (await response.json()) as WireReply;
  const reply = JSON.parse(header) as WireReply & { text?: boolean };
  // A text reply is the body itself, as UTF-8: nothing to unescape or parse.
  reply.value = reply.text ? await response.text() : new Uint8Array(await response.arrayBuffer());
  delete reply.text;
  return reply;
}

// A byte array below the top level (no command takes one) is written as numbers, as elsewhere.
function bytesAsArrays(_key: string, value: unknown): unknown {
  return value instanceof Uint8Array ? Array.from(value) : value;
}
