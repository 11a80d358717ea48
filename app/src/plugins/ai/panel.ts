// The "AI" side panel: provider, model and base URL, the key row, the chat with its streamed reply,
// and the message field. The panel is drawn from scratch on every redraw, keeping the draft in the
// message field; text set from the history, settings or servers goes in as plain text.
import type { PluginApi } from "../host/types";
import { AI_PROVIDERS, aiConfigRead, aiState, OLLAMA_DEFAULT_BASE_URL, providerById, resolveBaseUrl, saveAiConfig, type AiProvider, type ChatTurn } from "./providers";
import { ensureProviderKey, keyStoreRead, keyStoreView, loadKeyStore, setProviderKey, storedKey, unlockKeys, unlockedKey } from "./keystore";
import { openKeyManager } from "./key-manager";
import { errorText } from "../../platform/error-text";
import { firstUnits, streamChat, type ChatMessage } from "./stream";
import { SEND_ICON } from "./style";
import { elt } from "../../ui/dom";

/** How much of the note goes with a chat message as context. */
export const NOTE_CONTEXT_LIMIT = 24_000;

const EMPTY_CHAT =
  "Ask anything. Ollama runs locally — make sure `ollama serve` is running and the model is pulled (e.g. `ollama pull llama3.1`).";

const panel = {
  api: null as PluginApi | null,
  prefill: "",
  redraw: null as (() => void) | null,
  /** The reply being streamed, and its bubble in the panel as last drawn. */
  pending: null as ChatTurn | null,
  bubble: null as HTMLElement | null,
  list: null as HTMLElement | null,
  scrollQueued: false,
  /** Ollama's model names, kept for the page's life once a server gave them. */
  ollamaModels: null as string[] | null,
  ollamaFetch: null as Promise<string[]> | null,
  storeRead: null as Promise<unknown> | null,
};

/** Keeps the host's object for the chat's send path and the commands. */
export function setPanelApi(api: PluginApi): void {
  panel.api = api;
  keyStoreView.redraw = redrawPanel;
}

export function redrawPanel(): void {
  panel.redraw?.();
}

/** Called by the panel's render: from then on redraws draw into this container. */
export function drawPanelInto(container: HTMLElement, api: PluginApi): void {
  panel.redraw = () => renderChatPanel(container, api);
  renderChatPanel(container, api);
}

export function renderChatPanel(container: HTMLElement, api: PluginApi): void {
  const doc = container.ownerDocument;
  const wrap = elt(doc, "div", "ai-wrap");
  const provider = providerById(aiState.provider);
  wrap.append(renderHead(doc, api, provider), renderNoteToggle(doc), renderKeyRow(doc, api, provider));
  const list = renderMessages(doc);
  const input = renderInput(doc);
  wrap.append(list, input.row);
  const draft = takeDraft(container);
  container.replaceChildren(wrap);
  list.scrollTop = list.scrollHeight;
  draft?.(input.field);
  if (panel.prefill) {
    input.field.value = panel.prefill;
    panel.prefill = "";
    input.field.focus();
  }
}

/**
 * What was typed into the message field drawn last, with its caret, scroll and focus (read before
 * the field leaves the page), as the step that puts them into its successor.
 */
function takeDraft(container: HTMLElement): ((field: HTMLTextAreaElement) => void) | null {
  const old = container.querySelector<HTMLTextAreaElement>(".ai-in textarea");
  if (!old) return null;
  const { value, selectionStart, selectionEnd, selectionDirection, scrollTop } = old;
  const focused = old.ownerDocument.activeElement === old;
  return (field) => {
    field.value = value;
    field.setSelectionRange(selectionStart, selectionEnd, selectionDirection);
    if (focused) field.focus();
    field.scrollTop = scrollTop;
  };
}

function renderHead(doc: Document, api: PluginApi, provider: AiProvider): HTMLElement {
  const head = elt(doc, "div", "ai-head");
  const select = elt(doc, "select");
  for (const row of AI_PROVIDERS) {
    const option = elt(doc, "option", "", row.label);
    option.value = row.id;
    option.selected = row.id === provider.id;
    select.append(option);
  }
  select.addEventListener("change", () => pickProvider(api, providerById(select.value)));

  const model = elt(doc, "input", "ai-model");
  model.value = aiState.model;
  model.placeholder = "model";
  model.setAttribute("list", "ai-model-list");
  model.autocomplete = "off";
  model.addEventListener("change", () => {
    aiState.model = model.value.trim();
    void saveAiConfig(api);
  });

  const suggestions = elt(doc, "datalist");
  suggestions.id = "ai-model-list";
  const names = provider.id === "ollama" ? (panel.ollamaModels ?? []) : (provider.models ?? []);
  for (const name of names) {
    const option = elt(doc, "option");
    option.value = name;
    suggestions.append(option);
  }
  if (provider.id === "ollama" && panel.ollamaModels === null) askOllamaModels(api, provider);
  head.append(select, model, suggestions);
  if (provider.needsBaseUrl) head.append(renderBaseUrl(doc, api, provider));
  return head;
}

function renderBaseUrl(doc: Document, api: PluginApi, provider: AiProvider): HTMLInputElement {
  const field = elt(doc, "input", "ai-model");
  field.style.flexBasis = "100%";
  field.value = aiState.baseUrls[provider.id] ?? "";
  field.placeholder =
    provider.id === "ollama"
      ? `Base URL — ${OLLAMA_DEFAULT_BASE_URL} (or LAN / Ollama cloud host)`
      : "Base URL — e.g. https://example.openai.azure.com/openai/v1";
  field.addEventListener("change", () => {
    aiState.baseUrls[provider.id] = field.value.trim();
    void saveAiConfig(api);
    // A server that gave no list before may answer at the new address.
    if (provider.id === "ollama" && panel.ollamaModels === null) askOllamaModels(api, provider);
  });
  return field;
}

function pickProvider(api: PluginApi, provider: AiProvider): void {
  aiState.provider = provider.id;
  aiState.model = provider.defaultModel;
  void saveAiConfig(api);
  redrawPanel();
  if (provider.needsKey && !storedKey(provider.id)) api.setStatus(`${provider.label}: set an API key (🔑 Set key) to enable it.`);
}

function renderNoteToggle(doc: Document): HTMLElement {
  const label = elt(doc, "label", "ai-note");
  const box = elt(doc, "input");
  box.type = "checkbox";
  box.checked = aiState.includeNote;
  box.addEventListener("change", () => {
    aiState.includeNote = box.checked;
  });
  label.append(box, "Include current note as context");
  return label;
}

function renderKeyRow(doc: Document, api: PluginApi, provider: AiProvider): HTMLElement {
  if (!keyStoreRead()) {
    panel.storeRead ??= loadKeyStore(api).finally(() => {
      panel.storeRead = null;
      redrawPanel();
    });
  }
  // Keys are kept under the stored provider id, also one the table does not know.
  const id = aiState.provider;
  const ready = unlockedKey(id) !== null;
  const stored = storedKey(id);
  const row = elt(doc, "div", "ai-key");
  let state = "🔑 no key set";
  if (ready) state = "🔓 key ready";
  else if (stored) state = "🔒 key locked";
  else if (provider.allowsKey && !provider.needsKey) state = "🔑 no key (optional)";
  const action = elt(doc, "button", "ai-key-btn", ready ? "Change" : stored ? "Unlock" : "Set key");
  action.type = "button";
  action.addEventListener("click", () => {
    if (ready || !stored) void setProviderKey(api, id);
    else void unlockKeys(api).then((ok) => ok && redrawPanel());
  });
  const manage = elt(doc, "button", "ai-key-btn", "Manage");
  manage.type = "button";
  manage.style.marginLeft = "6px";
  manage.addEventListener("click", () => void openKeyManager(api));
  row.append(elt(doc, "span", "", state), action, manage);
  return row;
}

function renderMessages(doc: Document): HTMLElement {
  const list = elt(doc, "div", "ai-msgs");
  panel.list = list;
  panel.bubble = null;
  if (aiState.history.length === 0) list.append(elt(doc, "div", "ai-empty", EMPTY_CHAT));
  for (const turn of aiState.history) {
    const kind = turn.role === "user" ? "ai-user" : turn.role === "error" ? "ai-err" : "ai-bot";
    const bubble = elt(doc, "div", `ai-msg ${kind}`);
    if (turn !== panel.pending) bubble.textContent = turn.content;
    else if (turn.content === "") bubble.textContent = "…";
    else appendToBubble(bubble, turn.content);
    if (turn === panel.pending) panel.bubble = bubble;
    list.append(bubble);
  }
  return list;
}

function renderInput(doc: Document): { row: HTMLElement; field: HTMLTextAreaElement } {
  const row = elt(doc, "div", "ai-in");
  const field = elt(doc, "textarea");
  field.rows = 5;
  field.placeholder = "Message… (Enter to send · Shift+Enter for a new line)";
  const send = elt(doc, "button", "ai-send");
  send.type = "button";
  send.title = "Send (Enter)";
  send.setAttribute("aria-label", "Send");
  // The icon is the plugin's own fixed markup.
  send.innerHTML = SEND_ICON;
  send.disabled = aiState.busy;
  const submit = () => {
    const text = field.value;
    field.value = "";
    void sendChatMessage(text);
  };
  send.addEventListener("click", submit);
  field.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      submit();
    }
  });
  row.append(field, send);
  return { row, field };
}

/** Shows the panel, with `prefill` waiting in the fresh message field. */
export function openChatPanel(prefill = "", doc: Document = document): void {
  if (prefill) panel.prefill = prefill;
  doc.getElementById("sidebar")?.classList.remove("collapsed");
  doc.querySelector<HTMLElement>('.side-tab[data-tab="ai"]')?.click();
}

/** The chat's messages: every turn but the pending reply and the error turns. */
export function chatMessages(history: readonly ChatTurn[], pending: ChatTurn | null): ChatMessage[] {
  return history.filter((turn) => turn !== pending && turn.role !== "error").map(({ role, content }) => ({ role, content }));
}

/** The system text that carries the note, or null for a note of blanks only. */
export function noteContext(note: string): string | null {
  const text = firstUnits(note, NOTE_CONTEXT_LIMIT);
  if (text.trim() === "") return null;
  return `The user is working on this note. Use it as context when relevant:\n\n"""\n${text}\n"""`;
}

/** One chat exchange; the reply streams into the pending bubble. */
export async function sendChatMessage(text: string): Promise<void> {
  const api = panel.api;
  if (!api || aiState.busy || text.trim() === "") return;
  if (!(await ensureProviderKey(api, aiState.provider)) || aiState.busy) return;
  const pending: ChatTurn = { role: "assistant", content: "" };
  aiState.history.push({ role: "user", content: text }, pending);
  aiState.busy = true;
  panel.pending = pending;
  try {
    redrawPanel();
    const system = aiState.includeNote ? noteContext(api.editor.state.doc.toString()) : null;
    await streamChat(api, chatMessages(aiState.history, pending), system, (piece) => appendPiece(pending, piece));
    if (pending.content === "") pending.content = "(empty response)";
  } catch (error) {
    aiState.history.splice(aiState.history.indexOf(pending), 1);
    aiState.history.push({ role: "error", content: errorText(error) });
  } finally {
    aiState.busy = false;
    panel.pending = null;
    redrawPanel();
  }
}

/** Adds a piece to the reply and its bubble; the list is scrolled to its end once per frame. */
function appendPiece(pending: ChatTurn, piece: string): void {
  const first = pending.content === "";
  pending.content += piece;
  const bubble = panel.pending === pending ? panel.bubble : null;
  if (!bubble) return;
  if (first) bubble.replaceChildren();
  appendToBubble(bubble, piece);
  queueScroll();
}

/**
 * A streamed reply is held one block per line, each ending in its line feed, so that a piece lays out
 * again only the line it lands on and not the whole reply; it shows as the one text would.
 */
function appendToBubble(bubble: HTMLElement, text: string): void {
  for (let at = 0; at < text.length; ) {
    const feed = text.indexOf("\n", at);
    const end = feed < 0 ? text.length : feed + 1;
    let line = bubble.lastElementChild;
    if (!line || line.getAttribute("data-ended") !== null) {
      line = bubble.ownerDocument.createElement("div");
      line.append("");
      bubble.append(line);
    }
    (line.firstChild as Text).appendData(text.slice(at, end));
    if (feed >= 0) line.setAttribute("data-ended", "");
    at = end;
  }
}

function queueScroll(): void {
  if (panel.scrollQueued) return;
  panel.scrollQueued = true;
  requestAnimationFrame(() => {
    panel.scrollQueued = false;
    const list = panel.list;
    if (list) list.scrollTop = list.scrollHeight;
  });
}

/** Asks Ollama's server for its models, and redraws once a list arrived; a failure draws nothing. */
function askOllamaModels(api: PluginApi, provider: AiProvider): void {
  void listModels(api, provider).then(() => panel.ollamaModels !== null && redrawPanel());
}

/**
 * The model names offered for a provider. Ollama's are asked of its server until one list arrives,
 * which is kept for the page's life; a failed ask answers the empty list and is made again next time.
 */
export async function listModels(api: PluginApi, provider: AiProvider): Promise<string[]> {
  if (provider.id !== "ollama") return [...(provider.models ?? [provider.defaultModel])];
  if (panel.ollamaModels !== null) return panel.ollamaModels;
  // Asked of the folder's server once its settings are read, not of the default one.
  panel.ollamaFetch ??= aiConfigRead()
    .then(() => api.invoke<unknown>("ai_ollama_models", { baseUrl: resolveBaseUrl(provider), apiKey: unlockedKey("ollama") }))
    .then((names) => {
      panel.ollamaModels = Array.isArray(names) ? names.filter((n): n is string => typeof n === "string") : [];
      return panel.ollamaModels;
    })
    .catch(() => [])
    .finally(() => (panel.ollamaFetch = null));
  return panel.ollamaFetch;
}

/** For tests: the panel as at page start. */
export function resetPanel(): void {
  Object.assign(panel, {
    api: null,
    prefill: "",
    redraw: null,
    pending: null,
    bubble: null,
    list: null,
    scrollQueued: false,
    ollamaModels: null,
    ollamaFetch: null,
    storeRead: null,
  });
}
