// Raga identification of one recording and the comparison of renditions against a reference.
import { type Child, elt } from "../../../ui/dom";
import { alignNotes, pitchTrackToNotes } from "../analysis/align";
import { RecordingAnalysis } from "../analysis/pitch";
import { fallbackTonic, identifyRecording } from "../analysis/transcribe";
import { hostApi } from "../host";
import { yieldToPaint } from "./transcription-flow";
import { buttonRow, decodeAudioFile16k, dialogButton, dialogIntro, dialogTitle, openModal, pickAudioFiles, showMessage } from "./dialogs";

function openClosable(content: Child[], closeId: string): void {
  const close = dialogButton("Close", { id: closeId });
  const frame = openModal([...content, buttonRow(close)]);
  close.addEventListener("click", frame.close);
}

export async function openIdentifyRagaDialog(): Promise<void> {
  const api = hostApi;
  if (!api) return;
  const [file] = await pickAudioFiles(
    dialogIntro("Identify raga of a recording", "Pick a recording — the melody is analysed and matched to the closest raga. Best-effort; verify by ear."),
    false,
  );
  if (!file) return;
  api.setStatus("analysing raga…");
  const samples = await decodeAudioFile16k(file);
  if (!samples) {
    api.setStatus("audio not supported");
    return;
  }
  const { guess, sa } = identifyRecording(samples);
  api.setStatus("");
  let body: Child[] = [elt("div", "ir-none", "Not enough clear pitch to identify.")];
  if (guess) {
    const alts = guess.alts.length > 0 ? ` · could also be ${guess.alts.join(", ")} (same swaras)` : "";
    body = [elt("div", "ir-name", guess.name), elt("div", "ir-detail", `${guess.confident ? "confident" : "best guess"}${alts} · Sa ≈ ${Math.round(sa)} Hz`)];
  }
  openClosable(
    [
      dialogTitle("Raga identification"),
      ...body,
      elt("div", "ir-note", "Best-effort — distinctive scales (Nattai, Varali…) are reliable; shared-scale ragas are a guess. Verify by ear."),
    ],
    "ir-close",
  );
}

/** The held swaras of a recording, each with its own Sa; null when it cannot be decoded. */
async function swaraSequence(file: Blob): Promise<number[] | null> {
  const samples = await decodeAudioFile16k(file);
  if (!samples) return null;
  const analysis = new RecordingAnalysis(samples, 16000);
  const { f0, hopSec } = analysis.track();
  return pitchTrackToNotes(f0, fallbackTonic(analysis, f0), hopSec);
}

export const similarityColour = (percent: number): string => (percent >= 70 ? "#22c55e" : percent >= 45 ? "#eab308" : "#ef4444");

const cell = (text: string, className = "") => elt("td", className, text);

function comparisonRow(name: string, reference: number[], sequence: number[] | null): HTMLTableRowElement {
  const nameCell = cell(name, "rn-name");
  if (!sequence) return elt("tr", "", nameCell, elt("td", { colspan: "4", class: "rn-bad" }, "unsupported audio"));
  const a = alignNotes(reference, sequence);
  const percent = Math.round(a.accuracy * 100);
  const similarity = cell(`${percent}%`, "rn-percent");
  similarity.style.color = similarityColour(percent);
  return elt(
    "tr",
    "",
    nameCell,
    similarity,
    cell(`${a.matched}✓ ${a.near}~`, "cn-muted"),
    cell(`${a.wrong} differ`, "cn-muted"),
    cell(`${a.missed + a.extra} unique`, "cn-muted"),
  );
}

export async function compareRenditions(): Promise<void> {
  const api = hostApi;
  if (!api) return;
  const files = await pickAudioFiles(
    dialogIntro(
      "Compare renditions",
      "Pick two or more recordings of the same piece — the first is the reference (A); the rest are lined up against it.",
    ),
    true,
  );
  if (files.length === 0) return;
  if (files.length === 1) {
    showMessage("Compare renditions", "Pick at least two recordings to compare against the reference.");
    return;
  }
  api.setStatus("decoding & comparing…");
  const sequences: (number[] | null)[] = [];
  for (const file of files) {
    sequences.push(await swaraSequence(file));
    await yieldToPaint();
  }
  const reference = sequences[0];
  if (!reference) {
    api.setStatus("reference recording could not be decoded");
    return;
  }
  api.setStatus("");
  const head = ["Rendition", "Similarity", "Shared", "Differ", "Unique"].map((h) => elt("th", "", h));
  const rows = files.slice(1).map((f, i) => comparisonRow(f.name, reference, sequences[i + 1]!));
  openClosable(
    [
      dialogTitle("Rendition comparison"),
      elt("div", "rn-reference", "Reference (A): ", elt("b", "", files[0]!.name), " — every other version is lined up against it."),
      elt("table", "rn-table", elt("thead", "", elt("tr", "", ...head)), elt("tbody", "", ...rows)),
      elt("div", "ir-note", "Aligns the melodic swara sequences (sangati-level differences) against the reference. Best-effort — verify by ear."),
    ],
    "rn-close",
  );
}
