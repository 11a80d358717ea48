// The page's way to the native commands. Nothing outside src/platform knows which host the page
// runs in.
import { Channel, Connection } from "./connection";
import { pickTransport } from "./transport";

export { Channel };

let shared: Connection | null = null;

/** The page's one connection, made on first use. */
export function connection(): Connection {
  shared ??= new Connection(pickTransport());
  return shared;
}

/** Runs a native command; resolves with its value, rejects with its error text. */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return connection().invoke<T>(cmd, args);
}
