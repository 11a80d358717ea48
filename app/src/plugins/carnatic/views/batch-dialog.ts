// Batch transcription: one new note per picked recording in the open folder, with a progress list
// and a copyable error report. Notes are only ever created: a name found taken on disk moves on to
// the next number.
import { elt } from "../../../ui/dom";
import { batchBaseName, batchErrorReport, batchNoteText, uniqueNoteName, type BatchFailure } from "../analysis/batch-names";
import { settingSa } from "../analysis/frame-pitch";
import { transcribeSamples, type TranscribeOptions } from "../analysis/transcribe";
import { hostApi } from "../host";
import { errorText } from "../../../platform/error-text";
import { yieldToPaint } from "./transcription-flow";
import { currentSettings } from "../settings";
import { buttonRow, decodeAudioFile16k, dialogButton, dialogIntro, dialogTitle, openModal, pickAudioFiles, showMessage } from "./dialogs";

const TAKEN = "File exists (os error 17)";

/** Copies text to the clipboard; true when it was copied. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    try {
      const area = document.createElement("textarea");
      area.value = text;
      area.className = "cn-offscreen";
      document.body.append(area);
      area.select();
      const copied = document.execCommand("copy");
      area.remove();
      return copied;
    } catch {
      return false;
    }
  }
}

function batchOptions(): TranscribeOptions {
  const s = currentSettings;
  return { sa: settingSa(s.defaultSa), ragaName: String(s.defaultRaga ?? ""), talaName: String(s.defaultTala ?? ""), bpm: Number(s.defaultTempo) || 0, hdSeparation: false };
}

function rowStatus(row: HTMLElement, text: string, colour: string): void {
  const status = row.lastElementChild as HTMLElement;
  status.textContent = text;
  status.title = text;
  status.style.color = colour;
}

export async function batchTranscribe(): Promise<void> {
  const api = hostApi;
  if (!api) return;
  const root = api.getVaultRoot();
  if (!root) {
    showMessage("Batch transcription", "Open a vault first — each recording is saved as one note in the current vault.", {
      label: "Open vault…",
      run: () => api.runCommand("open-folder"),
    });
    return;
  }
  const files = await pickAudioFiles(
    dialogIntro(
      "Batch transcription",
      "Pick an album/folder of recordings — each becomes one note in your vault. Best-effort drafts to verify & correct. Raga auto-detected when the default is blank.",
    ),
    true,
  );
  if (files.length === 0) return;
  const n = files.length;
  const list = elt("div", { id: "bt-list", class: "bt-list" });
  const copy = dialogButton("Copy error report", { id: "bt-copy" });
  copy.hidden = true;
  const close = dialogButton("Close", { id: "bt-close" });
  const frame = openModal([
    dialogTitle("Batch transcription"),
    elt("div", "bt-text", `${n} file${n === 1 ? "" : "s"} → one note each in the vault. Best-effort drafts — verify each. Raga auto-detected when the default is blank.`),
    list,
    buttonRow(copy, close),
  ]);
  close.addEventListener("click", frame.close);
  const rows = files.map((file) => {
    const row = elt("div", "bt-row", elt("span", "bt-name", file.name), elt("span", "bt-status", "…queued"));
    list.append(row);
    return row;
  });

  const taken = new Set(api.getFiles().map((entry) => String(entry.rel).toLowerCase()));
  const options = batchOptions();
  const failures: BatchFailure[] = [];
  let saved = 0;
  for (const [i, file] of files.entries()) {
    const row = rows[i]!;
    try {
      rowStatus(row, "transcribing…", "var(--fg)");
      await yieldToPaint();
      const samples = await decodeAudioFile16k(file);
      if (!samples) throw new Error("could not decode audio (unsupported codec/container, or the file is too long to render)");
      const { block } = transcribeSamples(samples, options);
      const base = batchBaseName(file.name);
      for (;;) {
        const name = uniqueNoteName(base, taken);
        try {
          await api.invoke("write_file", { path: `${root}/${name}.md`, contents: batchNoteText(name, file.name, block), createNew: true });
          break;
        } catch (error) {
          // Taken on disk since the file list was read: the name stays taken, try the next number.
          if (errorText(error) !== TAKEN) throw error;
        }
      }
      rowStatus(row, "✓ saved", "#22c55e");
      saved++;
    } catch (error) {
      console.error("batch transcribe failed for", file.name, error);
      const msg = errorText(error);
      rowStatus(row, `error: ${msg}`, "var(--err)");
      failures.push({ file: file.name, msg });
    }
  }
  api.refreshFiles();
  api.setStatus(`batch done — ${saved} saved${failures.length > 0 ? `, ${failures.length} failed` : ""}`);
  if (failures.length === 0) return;
  const report = batchErrorReport({ when: new Date().toISOString(), platform: navigator.userAgent, vault: root, saved, total: n, failures });
  copy.hidden = false;
  copy.addEventListener("click", async () => {
    if (await copyText(report)) copy.textContent = "Copied ✓";
    else {
      copy.textContent = "Copy failed — select & ⌘C";
      console.log("[batch error report]");
      console.log(report);
    }
    setTimeout(() => (copy.textContent = "Copy error report"), 2500);
  });
}
