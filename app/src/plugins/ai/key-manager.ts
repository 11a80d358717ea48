// The key manager: one row per provider with its key's state and the actions to set or remove it.
import type { PluginApi } from "../host/types";
import { AI_PROVIDERS } from "./providers";
import { keyStoreRead, loadKeyStore, removeProviderKey, setProviderKey, storedKey, unlockedKey } from "./keystore";
import { button } from "../../protected/password-dialog";
import { holdModal } from "../../ui/modal";

function keyStateText(id: string): string {
  if (unlockedKey(id) !== null) return "🔓 ready";
  return storedKey(id) ? "🔒 stored" : "— not set";
}

function div(doc: Document, cls: string, text = ""): HTMLDivElement {
  const d = doc.createElement("div");
  d.className = cls;
  d.textContent = text;
  return d;
}

export async function openKeyManager(api: PluginApi, doc: Document = document): Promise<void> {
  if (!keyStoreRead()) await loadKeyStore(api);
  const back = div(doc, "pass-back");
  const close = () => back.remove();
  back.addEventListener("mousedown", (event) => {
    if (event.target === back) close();
  });
  const fill = () => {
    const box = div(doc, "pass-box");
    const list = div(doc, "ai-keys-list");
    for (const provider of AI_PROVIDERS) {
      if (!provider.needsKey && !provider.allowsKey) continue;
      const row = div(doc, "ai-key-row");
      row.setAttribute("data-p", provider.id);
      const stored = storedKey(provider.id);
      const set = button(doc, "ai-key-set", stored ? "Change" : "Set");
      const del = button(doc, "ai-key-del", "Remove");
      del.disabled = !stored;
      const after = (action: Promise<void>) => void action.finally(fill);
      set.addEventListener("click", () => after(setProviderKey(api, provider.id)));
      del.addEventListener("click", () => after(removeProviderKey(api, provider.id)));
      row.append(div(doc, "ai-key-lbl", provider.label), div(doc, "ai-key-st", keyStateText(provider.id)), set, del);
      list.append(row);
    }
    const done = button(doc, "pass-ok", "Done");
    done.addEventListener("click", close);
    const actions = div(doc, "pass-row");
    actions.append(done);
    box.append(div(doc, "pass-title", "AI API keys"), list, actions);
    back.replaceChildren(box);
  };
  fill();
  doc.body.append(back);
  holdModal({ root: back, close, focus: back.querySelector<HTMLElement>(".pass-ok")! });
}
