// A call sent before the page's connection exists (connection.ts), by the page's first script: it
// goes through a transport of its own, which installs no receiver, so it suits commands that stream
// no channel messages.
import { pickTransport } from "./transport";
import { replyValue } from "./wire";

/** The connection numbers its calls from 1; this one is told apart from them. */
const FIRST_CALL_ID = 0;

/** Resolves with the command's value, rejects with its error text. */
export async function sendBeforeConnection(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  return replyValue(await pickTransport(window).send(FIRST_CALL_ID, cmd, args));
}
