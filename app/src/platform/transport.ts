// Picks how this page reaches the native side. Under the window the document-start script has set
// window.__QUORIN__ = {transport: "webkit", key}; otherwise the page was served by quorin-bridge,
// whose token is in the page's address (?token=T).
import { createBridgeTransport } from "./bridge-transport";
import { createWebkitTransport } from "./webkit-transport";
import { hostInfo, type Transport } from "./wire";

export const FRAMED_PAGE_TEXT = "a framed copy of the page has no access to the program";

export function pickTransport(win: Window = window): Transport {
  if (isFramed(win)) return refusingTransport();
  const host = hostInfo(win);
  if (host?.transport === "webkit") return createWebkitTransport();
  const token = host?.token ?? new URLSearchParams(win.location.search).get("token") ?? "";
  return createBridgeTransport({ token });
}

// A note can frame the page's own address; that copy runs the page's scripts but must not reach
// the native side, which serves the window's top frame alone.
function isFramed(win: Window): boolean {
  try {
    return win.top !== win;
  } catch {
    return true;
  }
}

function refusingTransport(): Transport {
  return {
    onMessage() {},
    send: () => Promise.reject(new Error(FRAMED_PAGE_TEXT)),
  };
}
