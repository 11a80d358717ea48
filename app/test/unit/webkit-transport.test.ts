import { describe, expect, it } from "vitest";
import {
  createWebkitTransport,
  encodeBinaryRequest,
  LONG_TEXT,
  TEXT_OUTSIDE_JSON,
} from "../../src/platform/webkit-transport";

// The body's header with each text that travels outside the JSON put back in its place.
function decodeBody(body: Uint8Array): { header: Record<string, unknown>; blobs: Uint8Array } {
  const length = new DataView(body.buffer, body.byteOffset).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + length))) as Record<string, unknown>;
  const blobs = body.subarray(4 + length);
  const args = header["args"] as Record<string, unknown>;
  for (const [name, value] of Object.entries(args)) {
    const where = (value as { __text__?: [number, number] } | null)?.__text__;
    if (where) args[name] = new TextDecoder().decode(blobs.subarray(where[0], where[0] + where[1]));
  }
  return { header, blobs };
}

describe("encodeBinaryRequest", () => {
  it("moves every top-level byte array into the blob area, in order", () => {
    const body = encodeBinaryRequest("k", 7, "save_asset", {
      notePath: "/n/ä.md",
      bytes: new Uint8Array([0, 255, 7]),
      more: new Uint8Array([9]),
      none: new Uint8Array(0),
    });
    const { header, blobs } = decodeBody(body);
    expect(header).toEqual({
      key: "k",
      id: 7,
      cmd: "save_asset",
      args: {
        notePath: "/n/ä.md",
        bytes: { __bytes__: [0, 3] },
        more: { __bytes__: [3, 1] },
        none: { __bytes__: [4, 0] },
      },
    });
    expect(Array.from(blobs)).toEqual([0, 255, 7, 9]);
  });

  it("moves long well-formed texts into the blob area as UTF-8, and keeps the rest in the JSON", () => {
    const long = "é\"\\\n\u0000😀".repeat(TEXT_OUTSIDE_JSON);
    const lone = "a\ud800".repeat(TEXT_OUTSIDE_JSON);
    const short = "é".repeat(TEXT_OUTSIDE_JSON - 1);
    const body = encodeBinaryRequest("k", 8, "write_file", { long, lone, short, bytes: new Uint8Array([1]) });
    const length = new DataView(body.buffer).getUint32(0, true);
    const raw = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + length))) as { args: Record<string, unknown> };
    const utf8 = new TextEncoder().encode(long);
    expect(raw.args).toEqual({ long: { __text__: [0, utf8.byteLength] }, lone, short, bytes: { __bytes__: [utf8.byteLength, 1] } });
    expect(decodeBody(body).header["args"]).toEqual({ long, lone, short, bytes: raw.args["bytes"] });
  });
});

interface FakeCalls {
  posted: string[];
  fetched: { url: string; body: Uint8Array; headers: Record<string, string> }[];
}

function fakeWindow(
  fetchReply: Response,
  posted: unknown = '{"ok":true,"value":null,"channelMessages":0}',
  texts: Record<number, string> = {},
) {
  const calls: FakeCalls = { posted: [], fetched: [] };
  const win = {
    __QUORIN__: { transport: "webkit", key: "k" },
    __quorinText: { take: (call: number) => Promise.resolve(texts[call]) },
    webkit: {
      messageHandlers: {
        quorin: {
          postMessage: (text: string) => {
            calls.posted.push(text);
            return Promise.resolve(posted);
          },
        },
      },
    },
    fetch: (url: string, init: { body: Uint8Array; headers: Record<string, string> }) => {
      calls.fetched.push({ url, body: init.body, headers: init.headers });
      return Promise.resolve(fetchReply);
    },
  } as unknown as Window;
  return { win, calls };
}

describe("createWebkitTransport", () => {
  it("sends plain calls as JSON through the message handler, with the key", async () => {
    const { win, calls } = fakeWindow(new Response(null));
    const reply = await createWebkitTransport(win).send(1, "take_pending_open", {});
    expect(reply).toEqual({ ok: true, value: null, channelMessages: 0 });
    expect(JSON.parse(calls.posted[0]!)).toEqual({ key: "k", id: 1, cmd: "take_pending_open", args: {} });
    expect(calls.fetched).toHaveLength(0);
  });

  it("posts byte arrays in binary and reads a JSON reply", async () => {
    const json = new Response('{"ok":false,"error":"audio thread stopped","channelMessages":0}', {
      headers: { "Content-Type": "application/json" },
    });
    const { win, calls } = fakeWindow(json);
    const reply = await createWebkitTransport(win).send(2, "play_audio", { bytes: new Uint8Array([1, 2]) });
    expect(reply).toEqual({ ok: false, error: "audio thread stopped", channelMessages: 0 });
    expect(calls.posted).toHaveLength(0);
    expect(calls.fetched[0]!.url).toBe("/__ipc");
    expect(calls.fetched[0]!.headers).toEqual({ "Content-Type": "application/x-quorin-call", "X-Quorin-Key": "k" });
    expect(Array.from(decodeBody(calls.fetched[0]!.body).blobs)).toEqual([1, 2]);
  });

  it("posts calls whose text arguments are long together, and reads a text reply from the raw body", async () => {
    const half = "é".repeat(LONG_TEXT / 2);
    const cases: [Record<string, unknown>, "posted" | "fetched"][] = [
      [{ path: "/n.md", contents: half.slice(6) + half }, "posted"],
      [{ path: "/n.md", contents: half + half.slice(5) }, "fetched"],
      [{ text: half + half }, "fetched"],
    ];
    for (const [args, way] of cases) {
      const json = new Response("<p>é</p>", { headers: { "X-Quorin-Reply": '{"ok":true,"channelMessages":0,"text":true}' } });
      const { win, calls } = fakeWindow(json);
      const reply = await createWebkitTransport(win).send(5, "render_fragment", args);
      expect(calls[way]).toHaveLength(1);
      if (way === "fetched") {
        expect(reply).toEqual({ ok: true, value: "<p>é</p>", channelMessages: 0 });
        expect(decodeBody(calls.fetched[0]!.body).header).toEqual({ key: "k", id: 5, cmd: "render_fragment", args });
      }
    }
  });

  it("takes a long text reply that travels apart from its reply, for messages and POSTs alike", async () => {
    const follows = '{"ok":true,"channelMessages":2,"textFollows":true}';
    const long = "é".repeat(LONG_TEXT);
    const viaMessage = fakeWindow(new Response(null), follows, { 6: "<p>note</p>" });
    expect(await createWebkitTransport(viaMessage.win).send(6, "load_document", { path: "/n.md" })).toEqual({
      ok: true,
      value: "<p>note</p>",
      channelMessages: 2,
    });
    const viaPost = fakeWindow(new Response(follows, { headers: { "Content-Type": "application/json" } }), "", {
      7: "<p>é</p>",
    });
    expect(await createWebkitTransport(viaPost.win).send(7, "render_fragment", { text: long })).toEqual({
      ok: true,
      value: "<p>é</p>",
      channelMessages: 2,
    });
    expect(viaPost.calls.fetched).toHaveLength(1);
  });

  it("reads a bytes reply from the raw body and the header", async () => {
    const raw = new Response(new Uint8Array([5, 6, 7]), {
      headers: { "X-Quorin-Reply": '{"ok":true,"channelMessages":1}' },
    });
    const { win } = fakeWindow(raw);
    const reply = await createWebkitTransport(win).send(3, "read_file_bytes", { path: "/a.bin" });
    expect(reply.ok).toBe(true);
    expect(reply.channelMessages).toBe(1);
    expect(reply.value).toBeInstanceOf(Uint8Array);
    expect(Array.from(reply.value as Uint8Array)).toEqual([5, 6, 7]);
  });

  it("rejects when the window refuses the call", async () => {
    const { win } = fakeWindow(new Response("forbidden", { status: 403 }));
    await expect(createWebkitTransport(win).send(4, "read_file_bytes", { path: "/a" })).rejects.toThrow("forbidden");
  });
});

type LaneAnswer = [kind: string, text: string, value?: string];

// The window's module as the page sees it: texts appended as UTF-8, then the call sent with its
// JSON; `room` bytes fit, and `answer` says what the window replies.
function fakeLane(answer: LaneAnswer, room = Infinity) {
  const sent: { header: Record<string, unknown>; texts: Uint8Array }[] = [];
  let texts: number[] = [];
  const lane = {
    begin(): void {
      texts = [];
    },
    write(text: string): number {
      const utf8 = new TextEncoder().encode(text);
      if (texts.length + utf8.length > room) return -1;
      texts.push(...utf8);
      return utf8.length;
    },
    send(header: string, done: (kind: string, text: string, value?: string) => void): void {
      sent.push({ header: JSON.parse(header) as Record<string, unknown>, texts: new Uint8Array(texts) });
      texts = [];
      queueMicrotask(() => done(...answer));
    },
  };
  return { lane, sent };
}

describe("the lane of the window's module", () => {
  const textReply: LaneAnswer = ["reply", '{"ok":true,"channelMessages":1,"text":true}', "<p>é</p>"];

  it("carries every call without byte arrays, its long texts as UTF-8 outside the JSON", async () => {
    const { win, calls } = fakeWindow(new Response(null));
    const { lane, sent } = fakeLane(textReply);
    Object.assign(win, { __quorinLane: lane });
    const first = "é😀\"".repeat(TEXT_OUTSIDE_JSON);
    const second = "b".repeat(TEXT_OUTSIDE_JSON);
    const reply = await createWebkitTransport(win).send(1, "render_fragment", { text: first, other: second, short: "s" });
    expect(reply).toEqual({ ok: true, value: "<p>é</p>", channelMessages: 1 });
    const firstBytes = new TextEncoder().encode(first).byteLength;
    expect(sent[0]!.header).toEqual({
      key: "k",
      id: 1,
      cmd: "render_fragment",
      args: { text: { __text__: [0, firstBytes] }, other: { __text__: [firstBytes, second.length] }, short: "s" },
    });
    expect(new TextDecoder().decode(sent[0]!.texts)).toBe(first + second);

    await createWebkitTransport(win).send(2, "take_pending_open", {});
    expect(sent[1]!.header).toEqual({ key: "k", id: 2, cmd: "take_pending_open", args: {} });
    expect(calls.posted).toHaveLength(0);
    expect(calls.fetched).toHaveLength(0);
  });

  it("leaves byte arrays and bytes replies to the POST", async () => {
    const { lane, sent } = fakeLane(textReply);
    for (const [cmd, args] of [
      ["play_audio", { bytes: new Uint8Array([1]) }],
      ["read_file_bytes", { path: "/a.bin" }],
    ] as const) {
      const raw = new Response(new Uint8Array([5]), { headers: { "X-Quorin-Reply": '{"ok":true,"channelMessages":0}' } });
      const { win, calls } = fakeWindow(raw);
      Object.assign(win, { __quorinLane: lane });
      await createWebkitTransport(win).send(3, cmd, args);
      expect(calls.fetched).toHaveLength(1);
    }
    expect(sent).toHaveLength(0);
  });

  it("falls back to the POST when the lane has no room for the texts now", async () => {
    const json = new Response("<p>x</p>", { headers: { "X-Quorin-Reply": '{"ok":true,"channelMessages":0,"text":true}' } });
    const { win, calls } = fakeWindow(json);
    const { lane, sent } = fakeLane(textReply, LONG_TEXT);
    Object.assign(win, { __quorinLane: lane });
    const fits = "a".repeat(LONG_TEXT / 2);
    const reply = await createWebkitTransport(win).send(4, "render_fragment", { text: fits, more: fits + "b" });
    expect(reply).toEqual({ ok: true, value: "<p>x</p>", channelMessages: 0 });
    expect(sent).toHaveLength(0);
    expect(decodeBody(calls.fetched[0]!.body).header).toEqual({
      key: "k",
      id: 4,
      cmd: "render_fragment",
      args: { text: fits, more: fits + "b" },
    });
  });

  it("answers JSON replies as they are and rejects with the window's text when it refuses", async () => {
    const cases: [LaneAnswer, unknown][] = [
      [["reply", '{"ok":false,"error":"Command nope not found","channelMessages":0}'], { ok: false, error: "Command nope not found", channelMessages: 0 }],
      [["refused", "forbidden"], new Error("forbidden")],
      [["refused", "malformed request: text outside the body"], new Error("malformed request: text outside the body")],
    ];
    for (const [answer, expected] of cases) {
      const { win } = fakeWindow(new Response(null));
      Object.assign(win, { __quorinLane: fakeLane(answer).lane });
      const sending = createWebkitTransport(win).send(5, "nope", {});
      if (expected instanceof Error) {
        await expect(sending).rejects.toThrow(expected.message);
      } else {
        expect(await sending).toEqual(expected);
      }
    }
  });
});
