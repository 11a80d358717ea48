// Call bookkeeping shared by every transport: request ids, channels, events, and the rule that a
// call settles only after all of its channel messages were delivered, even when its reply
// overtook them on the way.
import { BYTES_REPLIES, replyValue, type Transport, type WireMessage, type WireReply } from "./wire";
import { errorText } from "./error-text";

let nextChannelId = 1;

/** The page's end of a streaming channel; pass it as an argument value. */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
  }

  toJSON(): { __channel__: number } {
    return { __channel__: this.id };
  }
}

interface PendingCall {
  channels: Map<number, Channel<unknown>>;
  delivered: number;
  expected: number;
  settle: (() => void) | null;
}

type Listener = (payload: unknown) => void;

export class Connection {
  readonly #transport: Transport;
  #nextCallId = 1;
  readonly #calls = new Map<number, PendingCall>();
  readonly #listeners = new Map<string, Set<Listener>>();

  constructor(transport: Transport) {
    this.#transport = transport;
    transport.onMessage((message) => this.#receive(message));
  }

  /** Resolves with the command's value or rejects with its error text (a string). */
  async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = this.#nextCallId++;
    const call: PendingCall = { channels: channelsIn(args), delivered: 0, expected: 0, settle: null };
    this.#calls.set(id, call);
    let reply: WireReply;
    try {
      reply = await this.#transport.send(id, cmd, args);
      await this.#allDelivered(call, reply.channelMessages ?? 0);
    } catch (error) {
      throw errorText(error);
    } finally {
      this.#calls.delete(id);
    }
    return decodeValue(cmd, replyValue(reply)) as T;
  }

  /** Calls fn with the payload of every later event of that name; the result stops listening. */
  listen<T = unknown>(event: string, fn: (payload: T) => void): () => void {
    const listener = fn as Listener;
    let set = this.#listeners.get(event);
    if (!set) {
      set = new Set();
      this.#listeners.set(event, set);
    }
    set.add(listener);
    return () => {
      this.#listeners.get(event)?.delete(listener);
    };
  }

  #allDelivered(call: PendingCall, expected: number): Promise<void> {
    if (call.delivered >= expected) return Promise.resolve();
    return new Promise((resolve) => {
      call.expected = expected;
      call.settle = resolve;
    });
  }

  #receive(message: WireMessage): void {
    if ("event" in message) {
      for (const fn of [...(this.#listeners.get(message.event) ?? [])]) {
        guarded(() => fn(message.payload));
      }
    } else {
      this.#deliver(message);
    }
  }

  #deliver(message: { channel: number; call: number; message: unknown }): void {
    const call = this.#calls.get(message.call);
    if (!call) return;
    const channel = call.channels.get(message.channel);
    if (channel) guarded(() => channel.onmessage(message.message));
    call.delivered += 1;
    if (call.settle && call.delivered >= call.expected) call.settle();
  }
}

function channelsIn(args: Record<string, unknown>): Map<number, Channel<unknown>> {
  const channels = new Map<number, Channel<unknown>>();
  for (const value of Object.values(args)) {
    if (value instanceof Channel) channels.set(value.id, value);
  }
  return channels;
}

function decodeValue(cmd: string, value: unknown): unknown {
  if (BYTES_REPLIES.has(cmd) && Array.isArray(value)) return Uint8Array.from(value as number[]);
  return value;
}

// A throwing listener must not stop delivery to the others, nor the count that settles its call.
function guarded(fn: () => void): void {
  try {
    fn();
  } catch (error) {
    console.error(error);
  }
}
