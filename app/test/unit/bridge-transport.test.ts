import { describe, expect, it, vi } from "vitest";
import { BATCH_CALL_TYPE, createBridgeTransport, encodeRequest, LONG_REQUEST, type EventStream } from "../../src/platform/bridge-transport";
import { BINARY_CALL_TYPE } from "../../src/platform/webkit-transport";
import { Channel, Connection } from "../../src/platform/connection";

class FakeStream implements EventStream {
  onopen: ((ev: Event) => unknown) | null = null;
  onmessage: ((ev: MessageEvent) => unknown) | null = null;
  onerror: ((ev: Event) => unknown) | null = null;
  readyState = 0;
  constructor(readonly url: string) {}
  open() {
    this.readyState = 1;
    this.onopen?.(new Event("open"));
  }
  close() {
    this.readyState = 2;
    this.onerror?.(new Event("error"));
  }
  deliver(data: unknown) {
    this.onmessage?.(new MessageEvent("message", { data: JSON.stringify(data) }));
  }
}

function setup(respond: (body: string) => Response) {
  const { transport, posts, stream } = bare(respond);
  const conn = new Connection(transport);
  return { conn, posts, stream: stream()! };
}

/** The transport alone, as the page's first script uses it: nobody installs a receiver. */
function bare(respond: (body: string) => Response) {
  const posts: { url: string; init: RequestInit }[] = [];
  let stream: FakeStream | undefined;
  const transport = createBridgeTransport({
    token: "t0k",
    client: "c1",
    openStream: (url) => (stream = new FakeStream(url)),
    fetch: async (url, init) => {
      posts.push({ url: String(url), init: init! });
      return respond(await bodyText(init!));
    },
  });
  return { transport, posts, stream: () => stream };
}

const bodyText = (init: RequestInit) => new Response(init.body).text();

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

describe("bridge transport", () => {
  it("writes byte arrays as arrays of numbers, at any depth, and channels as their ids", () => {
    const onChunk = new Channel();
    const cases: [Record<string, unknown>, Record<string, unknown>][] = [
      [
        { path: "a.bin", bytes: new Uint8Array([0, 128, 255]), onChunk },
        { path: "a.bin", bytes: [0, 128, 255], onChunk: { __channel__: onChunk.id } },
      ],
      [{ parts: [{ bytes: new Uint8Array([7]) }], text: "é\n\"" }, { parts: [{ bytes: [7] }], text: "é\n\"" }],
      [{ source: "# note\n", blocks: false, onChunk }, { source: "# note\n", blocks: false, onChunk: { __channel__: onChunk.id } }],
      [{ bytes: new Uint8Array(0), gone: undefined, 'we"ird': [1] }, { bytes: [], 'we"ird': [1] }],
    ];
    for (const [args, sent] of cases) {
      expect(JSON.parse(encodeRequest("k", 4, "cmd", args))).toEqual({ key: "k", id: 4, cmd: "cmd", args: sent });
    }
    // The same text as the plain encoding of the numbers, key order included.
    const bytes = Uint8Array.from({ length: 300 }, (_, i) => i);
    expect(encodeRequest("k", 5, "play_audio", { bytes, tail: "x" })).toBe(
      JSON.stringify({ key: "k", id: 5, cmd: "play_audio", args: { bytes: Array.from(bytes), tail: "x" } }),
    );
  });

  it("sends nothing before its event stream is open, then posts with the token", async () => {
    const { conn, posts, stream } = setup(() => json({ ok: true, value: "/tmp/n.md", channelMessages: 0 }));
    expect(stream.url).toBe("/__events?token=t0k&client=c1");
    const call = conn.invoke("take_pending_open");
    await new Promise((r) => setTimeout(r, 0));
    expect(posts).toHaveLength(0);

    stream.open();
    await expect(call).resolves.toBe("/tmp/n.md");
    expect(posts[0]!.url).toBe("/__ipc");
    expect(posts[0]!.init.headers).toMatchObject({ "X-Quorin-Token": "t0k", "X-Quorin-Client": "c1" });
    expect(JSON.parse(await bodyText(posts[0]!.init))).toMatchObject({ key: "t0k", cmd: "take_pending_open", args: {} });
  });

  it("opens no stream when nobody receives, and posts at once", async () => {
    const { transport, posts, stream } = bare(() => json({ ok: true, value: null, channelMessages: 0 }));
    await expect(transport.send(0, "take_pending_open", {})).resolves.toEqual({ ok: true, value: null, channelMessages: 0 });
    expect(stream()).toBeUndefined();
    expect(posts.map((p) => p.url)).toEqual(["/__ipc"]);
  });

  it("sends byte arrays and bytes calls in the binary form and reads raw answers; other calls as JSON text", async () => {
    const answers: Response[] = [
      new Response(new Uint8Array([9, 0, 255]), { headers: { "X-Quorin-Reply": '{"ok":true,"channelMessages":2}' } }),
      new Response("é<text>", { headers: { "X-Quorin-Reply": '{"ok":true,"channelMessages":0,"text":true}' } }),
      json({ ok: false, error: "No such file or directory (os error 2)", channelMessages: 0 }),
      json({ ok: true, value: "short", channelMessages: 0 }),
      json({ ok: true, value: null, channelMessages: 0 }),
      json({ ok: true, value: null, channelMessages: 0 }),
    ];
    const { transport, posts } = bare(() => answers.shift()!);
    await expect(transport.send(1, "read_file_bytes", { path: "a.bin" })).resolves.toEqual({ ok: true, value: new Uint8Array([9, 0, 255]), channelMessages: 2 });
    await expect(transport.send(2, "play_audio", { bytes: new Uint8Array([1, 2]) })).resolves.toEqual({ ok: true, value: "é<text>", channelMessages: 0 });
    await expect(transport.send(3, "read_file_bytes", { path: "gone" })).resolves.toMatchObject({ ok: false, error: "No such file or directory (os error 2)" });
    await transport.send(4, "load_document", { path: "n.md" });
    await transport.send(5, "render", { source: "x".repeat(LONG_REQUEST) });
    await transport.send(6, "write_bytes", { path: "a.wav", bytes: new Uint8Array(LONG_REQUEST) });

    const types = posts.map((p) => (p.init.headers as Record<string, string>)["Content-Type"]);
    expect(types).toEqual([BINARY_CALL_TYPE, BINARY_CALL_TYPE, BINARY_CALL_TYPE, "application/json", "application/json", BINARY_CALL_TYPE]);
    const played = posts[1]!.init.body as Uint8Array;
    const headerLength = new DataView(played.buffer, played.byteOffset).getUint32(0, true);
    expect(JSON.parse(new TextDecoder().decode(played.subarray(4, 4 + headerLength)))).toEqual({
      key: "t0k",
      id: 2,
      cmd: "play_audio",
      args: { bytes: { __bytes__: [0, 2] } },
    });
    expect([...played.subarray(4 + headerLength)]).toEqual([1, 2]);
    // A short request goes as it is, a long one as a Blob.
    expect(typeof posts[3]!.init.body).toBe("string");
    expect(posts[4]!.init.body).toBeInstanceOf(Blob);
    expect(posts[5]!.init.body).toBeInstanceOf(Blob);
    expect((posts[5]!.init.body as Blob).size).toBe(4 + new TextEncoder().encode(JSON.stringify({ key: "t0k", id: 6, cmd: "write_bytes", args: { path: "a.wav", bytes: { __bytes__: [0, LONG_REQUEST] } } })).length + LONG_REQUEST);
  });

  it("delivers the stream's events and rejects refused calls", async () => {
    const { conn, stream } = setup(() => json("no", 403));
    const seen: unknown[] = [];
    conn.listen("menu:settings", (p) => seen.push(p));
    stream.open();
    stream.deliver({ event: "menu:settings", payload: null });
    expect(seen).toEqual([null]);
    await expect(conn.invoke("vault_status")).rejects.toBe("forbidden");
  });

  it("fails calls when the stream cannot be opened", async () => {
    const { conn, stream } = setup(() => json({ ok: true, value: null, channelMessages: 0 }));
    stream.close();
    await expect(conn.invoke("vault_status")).rejects.toBe("the bridge's event stream is closed");
  });

  describe("calls made in one turn", () => {
    const reply = (value: unknown) => ({ ok: true, value, channelMessages: 0 });

    it("travel in one request and settle each as its line arrives, whatever the order", async () => {
      let write!: (text: string) => void;
      let end!: () => void;
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          write = (text) => controller.enqueue(new TextEncoder().encode(text));
          end = () => controller.close();
        },
      });
      const posts: { type: string; body: unknown }[] = [];
      const transport = createBridgeTransport({
        token: "t0k",
        client: "c1",
        fetch: async (_url, init) => {
          const type = (init!.headers as Record<string, string>)["Content-Type"]!;
          posts.push({ type, body: init!.body });
          return type === BATCH_CALL_TYPE ? new Response(body) : json(reply("alone"));
        },
      });
      const settled: number[] = [];
      const send = (id: number, cmd: string, args: Record<string, unknown>) =>
        transport.send(id, cmd, args).then((r) => (settled.push(id), r));
      const calls = [
        send(1, "load_document", { path: "a.md" }),
        send(2, "play_audio", { bytes: new Uint8Array([1]) }),
        send(3, "load_document", { path: "b.md" }),
        send(4, "render", { source: "x".repeat(LONG_REQUEST) }),
        send(5, "list_directory", { path: "/n" }),
      ];
      await vi.waitFor(() => expect(posts).toHaveLength(3));
      // Binary and long calls go alone, as before; the short JSON ones together, one a line.
      expect(posts.map((p) => p.type)).toEqual([BINARY_CALL_TYPE, "application/json", BATCH_CALL_TYPE]);
      expect(posts[2]!.body).toBe(
        [
          encodeRequest("t0k", 1, "load_document", { path: "a.md" }),
          encodeRequest("t0k", 3, "load_document", { path: "b.md" }),
          encodeRequest("t0k", 5, "list_directory", { path: "/n" }),
        ].join("\n"),
      );

      // A line split across chunks, and a later call answered first.
      write(`{"id":5,"reply":{"ok":false,"error":"Not a directory (os error 20)","channelMessages":0}}\n{"id":1,`);
      await vi.waitFor(() => expect(settled).toContain(5));
      expect(settled).not.toContain(1);
      write(`"reply":{"ok":true,"value":"# A\\n","channelMessages":2}}\n`);
      await vi.waitFor(() => expect(settled).toContain(1));
      expect(settled).not.toContain(3);
      write(`{"id":3,"reply":${JSON.stringify(reply("# B"))}}\n`);
      end();
      const replies = await Promise.all(calls);
      expect(replies[0]).toEqual({ ok: true, value: "# A\n", channelMessages: 2 });
      expect(replies[2]).toEqual(reply("# B"));
      expect(replies[4]).toEqual({ ok: false, error: "Not a directory (os error 20)", channelMessages: 0 });
    });

    it("go alone when there is only one, and fail together when the batch is refused or cut short", async () => {
      const answers = [
        json(reply("alone")),
        json("no", 403),
        new Response(`{"id":3,"reply":${JSON.stringify(reply(1))}}\n`),
        new Response("bad batch", { status: 400 }),
      ];
      const types: string[] = [];
      const transport = createBridgeTransport({
        token: "t0k",
        client: "c1",
        fetch: async (_url, init) => {
          types.push((init!.headers as Record<string, string>)["Content-Type"]!);
          return answers.shift()!;
        },
      });
      await expect(transport.send(0, "vault_status", {})).resolves.toEqual(reply("alone"));
      const refused = [transport.send(1, "a", {}), transport.send(2, "b", {})];
      await expect(Promise.all(refused.map((c) => c.catch((e: Error) => e.message)))).resolves.toEqual(["forbidden", "forbidden"]);
      const cut = [transport.send(3, "a", {}), transport.send(4, "b", {})];
      await expect(cut[0]).resolves.toEqual(reply(1));
      await expect(cut[1]).rejects.toThrow("the bridge is stopping");
      const bad = [transport.send(5, "a", {}), transport.send(6, "b", {})];
      for (const call of bad) await expect(call).rejects.toThrow("bridge answered HTTP 400");
      expect(types).toEqual(["application/json", BATCH_CALL_TYPE, BATCH_CALL_TYPE, BATCH_CALL_TYPE]);
    });
  });
});
