// Raga identification of one recording and the comparison of renditions against a reference.
import { alignNotes, pitchTrackToNotes } from "../analysis/align";
import { RecordingAnalysis } from "../analysis/pitch";
import { fallbackTonic, identifyRecording } from "../analysis/transcribe";
import { hostApi } from "../host";
import { yieldToPaint } from "./transcription-flow";
import { buttonStyle, decodeAudioFile16k, escapeHtml, inBox, openModal, pickAudioFiles, showMessage } from "./dialogs";

const closeRow = (id: string) => `<div style="display:flex;justify-content:flex-end;margin-top:14px"><button id="${id}" style="${buttonStyle}">Close</button></div>`;
const title = (text: string) => `<div style="font-weight:bold;font-size:14px;margin-bottom:8px">${text}</div>`;
const intro = (heading: string, text: string) => `${title(heading)}<div style="font-size:12px;color:var(--muted);line-height:1.5">${text}</div>`;

function openClosable(html: string, closeId: string): void {
  const frame = openModal(html);
  inBox(frame.box, closeId)!.addEventListener("click", frame.close);
}

export async function openIdentifyRagaDialog(): Promise<void> {
  const api = hostApi;
  if (!api) return;
  const [file] = await pickAudioFiles(
    intro("Identify raga of a recording", "Pick a recording — the melody is analysed and matched to the closest raga. Best-effort; verify by ear."),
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
  let body = `<div style="font-size:13px">Not enough clear pitch to identify.</div>`;
  if (guess) {
    const alts = guess.alts.length > 0 ? ` · could also be ${escapeHtml(guess.alts.join(", "))} (same swaras)` : "";
    body =
      `<div style="font-size:26px;font-weight:800">${escapeHtml(guess.name)}</div>` +
      `<div style="font-size:12px;color:var(--muted);margin-top:4px">${guess.confident ? "confident" : "best guess"}${alts} · Sa ≈ ${Math.round(sa)} Hz</div>`;
  }
  openClosable(
    `${title("Raga identification")}${body}<div style="font-size:11px;color:var(--muted);margin-top:10px">Best-effort — distinctive scales (Nattai, Varali…) are reliable; shared-scale ragas are a guess. Verify by ear.</div>${closeRow("ir-close")}`,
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

const cell = (html: string, style = "") => `<td style="padding:4px 6px;${style}">${html}</td>`;
const nameCell = (name: string) => cell(escapeHtml(name), "max-width:180px;overflow:hidden;text-overflow:ellipsis;white-space:nowrap");

function comparisonRow(name: string, reference: number[], sequence: number[] | null): string {
  if (!sequence) return `<tr>${nameCell(name)}<td colspan="4" style="padding:4px 6px;color:var(--err)">unsupported audio</td></tr>`;
  const a = alignNotes(reference, sequence);
  const percent = Math.round(a.accuracy * 100);
  const muted = "color:var(--muted)";
  return (
    `<tr>${nameCell(name)}${cell(`${percent}%`, `font-weight:bold;color:${similarityColour(percent)}`)}` +
    `${cell(`${a.matched}✓ ${a.near}~`, muted)}${cell(`${a.wrong} differ`, muted)}${cell(`${a.missed + a.extra} unique`, muted)}</tr>`
  );
}

export async function compareRenditions(): Promise<void> {
  const api = hostApi;
  if (!api) return;
  const files = await pickAudioFiles(
    intro(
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
  const head = ["Rendition", "Similarity", "Shared", "Differ", "Unique"].map((h) => `<th style="text-align:left;padding:4px 6px">${h}</th>`).join("");
  const rows = files.slice(1).map((f, i) => comparisonRow(f.name, reference, sequences[i + 1]!)).join("");
  openClosable(
    `${title("Rendition comparison")}<div style="font-size:12px">Reference (A): <b>${escapeHtml(files[0]!.name)}</b> — every other version is lined up against it.</div>` +
      `<table style="width:100%;border-collapse:collapse;font-size:12px;margin-top:10px"><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table>` +
      `<div style="font-size:11px;color:var(--muted);margin-top:10px">Aligns the melodic swara sequences (sangati-level differences) against the reference. Best-effort — verify by ear.</div>${closeRow("rn-close")}`,
    "rn-close",
  );
}
