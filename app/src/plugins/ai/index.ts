// The AI assistant: the chat panel, its commands and the folder's settings and keys. It is always
// loaded, after the core plugins.
import type { PluginApi, PluginDefinition } from "../host/types";
import { loadAiConfig, aiState } from "./providers";
import { forgetKeys, loadKeyStore } from "./keystore";
import { openKeyManager } from "./key-manager";
import { followNoteChanges, runNoteOperation } from "./operations";
import { drawPanelInto, openChatPanel, redrawPanel, setPanelApi } from "./panel";
import { AI_CSS, PANEL_ICON } from "./style";

function addStyleSheet(doc: Document): void {
  if (doc.getElementById("ai-css")) return;
  const style = doc.createElement("style");
  style.id = "ai-css";
  style.textContent = AI_CSS;
  doc.head.append(style);
}

function registerCommands(api: PluginApi): void {
  const commands: [id: string, title: string, run: () => unknown, hint?: string][] = [
    ["ai.open", "AI: open chat", () => openChatPanel(), "⌘⇧A"],
    [
      "ai.ask",
      "AI: ask about this note",
      () => {
        aiState.includeNote = true;
        openChatPanel("About this note: ");
      },
    ],
    [
      "ai.research",
      "AI: research a topic",
      () => {
        aiState.includeNote = false;
        openChatPanel("Research this topic and give a cited overview: ");
      },
    ],
    ["ai.summarize", "AI: summarize selection", () => runNoteOperation(api, "summarize")],
    ["ai.rewrite", "AI: rewrite selection", () => runNoteOperation(api, "rewrite")],
    ["ai.continue", "AI: continue writing", () => runNoteOperation(api, "continue")],
    ["ai.keys", "AI: manage API keys", () => openKeyManager(api)],
  ];
  for (const [id, title, run, hint] of commands) api.registerCommand({ id, title, run, ...(hint ? { hint } : {}) });
}

export const aiPlugin: PluginDefinition = {
  id: "ai",
  register(api) {
    setPanelApi(api);
    addStyleSheet(document);
    void loadAiConfig(api);
    void loadKeyStore(api);
    api.registerPanel({ id: "ai", title: "AI", icon: PANEL_ICON, render: (container) => drawPanelInto(container, api) });
    registerCommands(api);
    api.registerEditorExtension(followNoteChanges);
    api.onVaultLoad(() => {
      forgetKeys();
      void loadAiConfig(api);
      void loadKeyStore(api).then(redrawPanel);
    });
  },
};
