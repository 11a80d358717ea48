// The messages exchanged with the native side, and what a transport must provide. Two transports
// implement it: the window's web view (webkit-transport.ts) and the loopback test bridge
// (bridge-transport.ts).

/** A reply as it arrived. `channelMessages` counts the call's channel messages sent before it. */
export interface WireReply {
  ok: boolean;
  value?: unknown;
  error?: string;
  channelMessages: number;
}

/** A channel message of call `call`, or an event for every listener. */
export type WireMessage = { channel: number; call: number; message: unknown } | { event: string; payload: unknown };

/** Commands whose reply is a byte array: the page always sees it as a Uint8Array. */
export const BYTES_REPLIES: ReadonlySet<string> = new Set(["read_file_bytes"]);

/** A reply's value; a failed command's error text is thrown. */
export function replyValue(reply: WireReply): unknown {
  if (!reply.ok) throw reply.error ?? "";
  return reply.value ?? null;
}

export interface Transport {
  /** Sends one request. Resolves with its reply, also when the command failed (ok: false); the
   *  reply may arrive before the call's channel messages do. Rejects only when the transport itself
   *  failed; the rejection's text is what the caller sees. Argument values may be Uint8Array (byte
   *  arrays) and objects with toJSON (channels). */
  send(id: number, cmd: string, args: Record<string, unknown>): Promise<WireReply>;
  /** Installs the one receiver of channel messages and events, called in the order the native
   *  side produced them. */
  onMessage(receiver: (msg: WireMessage) => void): void;
}

/** What the host sets before the page's scripts run. */
export interface HostInfo {
  transport?: string;
  key?: string;
  token?: string;
}

export function hostInfo(win: Window): HostInfo | undefined {
  return (win as Window & { __QUORIN__?: HostInfo }).__QUORIN__;
}
