// One streamed chat call with the current provider settings and key, and the cuts of the text it sends.
import { Channel } from "../../platform/ipc";
import type { PluginApi } from "../host/types";
import { aiConfigRead, aiState, providerById, requestModel, resolveBaseUrl } from "./providers";
import { unlockedKey } from "./keystore";

export interface ChatMessage {
  role: string;
  content: string;
}

/** The first `limit` units, one fewer when the cut would split a surrogate pair. */
export { cutText as firstUnits } from "../../folder/metadata/meta";

const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/**
 * The last `limit` units, one fewer when the cut would split a surrogate pair: a lone half would
 * go out as an escape the native reader refuses, failing the whole request.
 */
export function lastUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const start = text.length - limit;
  return text.slice(isLowSurrogate(text.charCodeAt(start)) ? start + 1 : start);
}

/**
 * Sends one ai_chat_stream call; every piece goes to `onPiece` before the promise settles. A call
 * made just after a folder was opened waits for that folder's settings, so it reaches its server.
 */
export async function streamChat(
  api: PluginApi,
  messages: readonly ChatMessage[],
  system: string | null,
  onPiece: (piece: string) => void,
): Promise<unknown> {
  await aiConfigRead();
  const provider = providerById(aiState.provider);
  const onChunk = new Channel<unknown>((message) => {
    if (typeof message === "string") onPiece(message);
  });
  return api.invoke("ai_chat_stream", {
    provider: provider.id,
    model: requestModel(provider),
    baseUrl: resolveBaseUrl(provider),
    apiKey: unlockedKey(aiState.provider),
    system,
    messages,
    onChunk,
  });
}

