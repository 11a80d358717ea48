// Start-up of the page: asks the native side for the file named on the command line and shows
// the menu events as they arrive.
import "./style.css";
import { listen } from "./platform/events";
import { Channel, invoke } from "./platform/ipc";

// The page's own platform instances, for scripts that drive the page from outside (browser tests
// import this module again and get the same connection).
export { Channel, invoke, listen };

const MENU_EVENTS = ["menu:about", "menu:settings", "menu:help"] as const;

function element(id: string): HTMLElement {
  const el = document.getElementById(id);
  if (!el) throw new Error(`page element #${id} is missing`);
  return el;
}

function setStatus(text: string): void {
  element("status").textContent = text;
}

async function start(): Promise<void> {
  const menuEvent = element("menuEvent");
  for (const name of MENU_EVENTS) {
    listen(name, () => {
      menuEvent.textContent = name;
    });
  }

  const pending = element("pending");
  try {
    const path = await invoke<string | null>("take_pending_open");
    pending.textContent = path ?? "none";
    pending.dataset.empty = String(path === null);
    setStatus("ready");
  } catch (error) {
    setStatus(`open error: ${String(error)}`);
  }
  document.body.dataset.ready = "true";
}

void start();
