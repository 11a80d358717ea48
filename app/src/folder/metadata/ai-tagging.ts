// Tag suggestions from a language model for a batch of notes: all of them are written, or none.
import { invoke } from "../../platform/ipc";
import { errorText } from "../../platform/error-text";
import { setStatus } from "../../ui/status";
import { browser, readNoteText } from "../browser";
import { plural, type FileEntry } from "../model";
import { baseUrlFor, loadAiSettings, providerById } from "../../settings/ai-config";
import { applyMetaToNotes } from "./apply";
import { ENCRYPTED_META, cutText, metadataAllowed, parseAiTags, withNewTags } from "./meta";

export const TAGGING_SYSTEM_PROMPT =
  "You generate concise topical tags for a note. Reply with ONLY a comma-separated list of 3–6 short lowercase tags (single or hyphenated words, no # symbol, no other text).";
const MAX_NOTE_CHARS = 8000;

export async function tagNotesWithAi(entries: readonly FileEntry[]): Promise<void> {
  if (!entries.every(metadataAllowed)) {
    setStatus(ENCRYPTED_META);
    return;
  }
  const settings = await loadAiSettings(browser.root);
  const provider = providerById(settings.provider);
  setStatus(`AI tagging ${plural(entries.length, "note", entries.length > 1)}…`);
  const newTags = new Map<FileEntry, string[]>();
  for (const entry of entries) {
    const text = await readNoteText(entry.path);
    let reply: string;
    try {
      reply = await invoke<string>("ai_chat", {
        provider: provider.id,
        model: settings.model || provider.defaultModel,
        baseUrl: baseUrlFor(provider),
        apiKey: null,
        system: TAGGING_SYSTEM_PROMPT,
        messages: [{ role: "user", content: `Note content:\n\n${cutText(text, MAX_NOTE_CHARS)}` }],
      });
    } catch (error) {
      setStatus(`AI tag error: ${errorText(error)}`);
      return;
    }
    const tags = withNewTags(entry.tags, parseAiTags(reply));
    if (tags) newTags.set(entry, tags);
  }
  const tagged = [...newTags.keys()];
  if (tagged.length > 0) await applyMetaToNotes(tagged, (e) => ({ tags: newTags.get(e) ?? e.tags }));
  setStatus(`AI tagged ${plural(tagged.length, "note")}`);
}
