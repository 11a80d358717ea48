import { describe, expect, it, vi } from "vitest";
import { Channel, Connection } from "../../src/platform/connection";
import type { Transport, WireMessage, WireReply } from "../../src/platform/wire";

/** A transport whose replies and incoming messages the test releases by hand. */
class FakeTransport implements Transport {
  sent: { id: number; cmd: string; args: Record<string, unknown> }[] = [];
  #replies = new Map<number, { resolve: (r: WireReply) => void; reject: (e: unknown) => void }>();
  #receiver: (msg: WireMessage) => void = () => {};

  send(id: number, cmd: string, args: Record<string, unknown>): Promise<WireReply> {
    this.sent.push({ id, cmd, args });
    return new Promise((resolve, reject) => this.#replies.set(id, { resolve, reject }));
  }
  onMessage(receiver: (msg: WireMessage) => void): void {
    this.#receiver = receiver;
  }
  reply(id: number, reply: WireReply): void {
    this.#replies.get(id)!.resolve(reply);
  }
  fail(id: number, error: unknown): void {
    this.#replies.get(id)!.reject(error);
  }
  push(msg: WireMessage): void {
    this.#receiver(msg);
  }
}

function track<T>(promise: Promise<T>) {
  const state: { settled: boolean; value?: T; error?: unknown } = { settled: false };
  promise.then(
    (value) => Object.assign(state, { settled: true, value }),
    (error: unknown) => Object.assign(state, { settled: true, error }),
  );
  return state;
}

const flush = () => new Promise((r) => setTimeout(r, 0));

async function started(conn: Connection, cmd: string, args?: Record<string, unknown>) {
  const result = track(conn.invoke<unknown>(cmd, args));
  await flush();
  return result;
}

describe("call settling", () => {
  it("waits for channel messages that the reply overtook, and delivers them in order", async () => {
    const t = new FakeTransport();
    const conn = new Connection(t);
    const chunks: unknown[] = [];
    const onChunk = new Channel<string>((m) => chunks.push(m));
    const call = await started(conn, "ai_chat_stream", { onChunk });
    const id = t.sent[0]!.id;

    t.reply(id, { ok: true, value: null, channelMessages: 2 });
    await flush();
    t.push({ channel: onChunk.id, call: id, message: "Hel" });
    await flush();
    expect(call.settled).toBe(false);

    t.push({ channel: onChunk.id, call: id, message: "lo" });
    await flush();
    expect(call).toEqual({ settled: true, value: null });
    expect(chunks).toEqual(["Hel", "lo"]);
  });

  it("settles at once when the messages came first, and rejects an error reply with its bare text", async () => {
    const t = new FakeTransport();
    const conn = new Connection(t);
    const seen: unknown[] = [];
    const onChunk = new Channel((m) => seen.push(m));
    const call = await started(conn, "ai_chat_stream", { onChunk });
    const id = t.sent[0]!.id;

    t.push({ channel: onChunk.id, call: id, message: "partial" });
    t.reply(id, { ok: false, error: "stream error: reset", channelMessages: 1 });
    await flush();
    expect(call).toEqual({ settled: true, error: "stream error: reset" });
    expect(seen).toEqual(["partial"]);
  });

  it("counts each call's messages separately when calls overlap", async () => {
    const t = new FakeTransport();
    const conn = new Connection(t);
    const a = new Channel();
    const b = new Channel();
    const first = await started(conn, "ai_chat_stream", { onChunk: a });
    const second = await started(conn, "ai_chat_stream", { onChunk: b });
    const [idA, idB] = t.sent.map((s) => s.id) as [number, number];

    t.reply(idA, { ok: true, value: "A", channelMessages: 1 });
    t.push({ channel: b.id, call: idB, message: "for B" });
    await flush();
    expect(first.settled).toBe(false);

    t.reply(idB, { ok: true, value: "B", channelMessages: 1 });
    await flush();
    expect(second).toEqual({ settled: true, value: "B" });
    expect(first.settled).toBe(false);

    t.push({ channel: a.id, call: idA, message: "for A" });
    await flush();
    expect(first).toEqual({ settled: true, value: "A" });
  });

  it("rejects with the transport's text when the transport fails", async () => {
    const t = new FakeTransport();
    const call = await started(new Connection(t), "vault_status");
    t.fail(t.sent[0]!.id, new Error("forbidden"));
    await flush();
    expect(call).toEqual({ settled: true, error: "forbidden" });
  });

  it("keeps delivering after a channel handler throws", async () => {
    const t = new FakeTransport();
    const conn = new Connection(t);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const onChunk = new Channel(() => {
      throw new Error("handler bug");
    });
    const call = await started(conn, "ai_chat_stream", { onChunk });
    const id = t.sent[0]!.id;
    t.reply(id, { ok: true, value: null, channelMessages: 1 });
    t.push({ channel: onChunk.id, call: id, message: "x" });
    await flush();
    expect(call).toEqual({ settled: true, value: null });
    quiet.mockRestore();
  });
});

describe("reply values", () => {
  it.each([
    ["read_file_bytes", [0, 7, 255], new Uint8Array([0, 7, 255])],
    ["read_file_bytes", [], new Uint8Array([])],
    ["read_file_bytes", new Uint8Array([9]), new Uint8Array([9])],
    ["list_vault", [1, 2], [1, 2]],
    ["vault_lock", undefined, null],
  ])("%s replying %o gives %o", async (cmd, value, expected) => {
    const t = new FakeTransport();
    const call = await started(new Connection(t), cmd);
    t.reply(t.sent[0]!.id, { ok: true, value, channelMessages: 0 });
    await flush();
    expect(call.value).toEqual(expected);
    if (expected instanceof Uint8Array) expect(call.value).toBeInstanceOf(Uint8Array);
  });
});

describe("events", () => {
  it("reaches every listener of its name until it stops listening", () => {
    const t = new FakeTransport();
    const conn = new Connection(t);
    const log: string[] = [];
    const stop = conn.listen("menu:about", (p) => log.push(`first ${String(p)}`));
    conn.listen("menu:about", (p) => log.push(`second ${String(p)}`));
    conn.listen("menu:help", () => log.push("help"));

    t.push({ event: "menu:about", payload: null });
    stop();
    t.push({ event: "menu:about", payload: null });
    expect(log).toEqual(["first null", "second null", "second null"]);
  });
});
