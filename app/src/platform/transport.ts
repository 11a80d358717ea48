// Picks how this page reaches the native side. Under the window the document-start script has set
// window.__QUORIN__ = {transport: "webkit", key}; otherwise the page was served by quorin-bridge,
// whose token is in the page's address (?token=T).
import { createBridgeTransport } from "./bridge-transport";
import { createWebkitTransport } from "./webkit-transport";
import { hostInfo, type Transport } from "./wire";

export function pickTransport(win: Window = window): Transport {
  const host = hostInfo(win);
  if (host?.transport === "webkit") return createWebkitTransport();
  const token = host?.token ?? new URLSearchParams(win.location.search).get("token") ?? "";
  return createBridgeTransport({ token });
}
