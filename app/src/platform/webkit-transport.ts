// Placeholder until the window's transport lands; the window's shell replaces this file.
import type { Transport } from "./wire";

export function isWebkitHost(): boolean {
  return (window as Window & { __QUORIN__?: { transport?: string } }).__QUORIN__?.transport === "webkit";
}

export function createWebkitTransport(): Transport {
  throw new Error("the window transport is not built yet");
}
