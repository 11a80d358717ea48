// Daily Notes: opens today's note under Daily/, creating it with the date as its heading the
// first time. The native command never replaces a note that is already there.
import type { PluginApi, PluginDefinition } from "../host/types";
import { errorText } from "../../platform/error-text";

const two = (n: number) => String(n).padStart(2, "0");

/** The local date as YYYY-MM-DD. */
export function todayText(now: Date = new Date()): string {
  return `${String(now.getFullYear()).padStart(4, "0")}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

export async function openTodaysNote(api: PluginApi, now: Date = new Date()): Promise<void> {
  const root = api.getVaultRoot();
  if (!root) {
    api.setStatus("Open a vault first to use Daily Notes");
    return;
  }
  const date = todayText(now);
  let rel: string;
  try {
    rel = await api.invoke<string>("get_or_create_daily_note", { root, date, folder: "Daily", template: `# ${date}\n\n` });
  } catch (error) {
    api.setStatus(`daily note error: ${errorText(error)}`);
    return;
  }
  // Not awaited: the opening's own status replaces this one when it completes.
  api.refreshFiles();
  api.openPath(`${root}/${rel}`);
  api.setStatus(`daily note — ${date}`);
}

export const dailyNotesPlugin: PluginDefinition = {
  id: "daily-notes",
  name: "Daily Notes",
  description: "Open or create today's dated note (Daily/YYYY-MM-DD.md).",
  core: true,
  defaultEnabled: true,
  onload(api) {
    api.registerCommand({ id: "daily-notes.today", title: "Open today's daily note", run: () => openTodaysNote(api) });
  },
};
