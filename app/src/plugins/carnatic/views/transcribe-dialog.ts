// The transcribe dialog: Sa, raga, tala, tempo and the voice separation option, then a microphone
// take or a picked file becomes a draft block at the cursor.
import { normKey, ragaByKey, talaByKey } from "../data/lookup";
import { tonicChoiceText, tonicChoices, type TranscribeOptions } from "../analysis/transcribe";
import { cancelRecording, startRecording } from "../sound/recorder";
import { transcribeFile, transcribeRecording } from "./transcription-flow";
import { currentSettings } from "../settings";
import { accentButtonStyle, buttonStyle, escapeHtml, fieldStyle, inBox, ragaNameList, talaNameList } from "./dialogs";
import { holdModal } from "../../../ui/modal";

const backdropStyle =
  "position:fixed;inset:0;z-index:70;background:rgba(10,15,20,.32);display:flex;justify-content:center;align-items:flex-start;padding-top:14vh";
const panelStyle =
  "width:min(420px,92vw);background:var(--bg);border:1px solid var(--border);border-radius:12px;box-shadow:0 18px 60px rgba(0,0,0,.28);padding:16px 18px;font-family:var(--sans);color:var(--fg)";
const labelStyle = "display:flex;justify-content:space-between;font-size:12px;color:var(--muted);margin:10px 0 4px";
const inputStyle = `${fieldStyle};width:100%;box-sizing:border-box`;

const options = (names: readonly string[]) => names.map((n) => `<option value="${escapeHtml(n)}"></option>`).join("");

function dialogHtml(): string {
  const sa = tonicChoices.map((c) => `<option value="${c.value}">${escapeHtml(tonicChoiceText(c))}</option>`).join("");
  return (
    `<div style="font-weight:bold;font-size:14px;margin-bottom:6px">Transcribe audio → swaras</div>` +
    `<div style="font-size:12px;color:var(--muted);line-height:1.5">Best-effort draft to verify &amp; correct. <b>Tip:</b> for the cleanest result, enter the <b>Raga</b> (snaps notes; auto-detected if you leave it blank) and <b>Tala</b> (adds bar lines). Sa can stay on Auto.</div>` +
    `<div style="${labelStyle}"><span>Sa (tonic)</span></div><select id="tr-sa" style="${inputStyle}"><option value="0" selected>Auto-detect</option>${sa}</select>` +
    `<div style="${labelStyle}"><span>Raga (optional — auto-detected if blank; snaps notes)</span><span id="tr-raga-hint"></span></div>` +
    `<input id="tr-raga" list="tr-raga-list" placeholder="e.g. Mohanam" style="${inputStyle}"><datalist id="tr-raga-list">${options(ragaNameList())}</datalist>` +
    `<div style="${labelStyle}"><span>Tala (optional — adds bar lines | ||)</span><span id="tr-tala-hint"></span></div>` +
    `<input id="tr-tala" list="tr-tala-list" placeholder="e.g. Adi" style="${inputStyle}"><datalist id="tr-tala-list">${options(talaNameList())}</datalist>` +
    `<div style="${labelStyle}"><span>Tempo (BPM)</span></div>` +
    `<div style="display:flex;gap:10px;align-items:center"><input id="tr-bpm" type="number" min="20" max="400" style="${fieldStyle};width:90px">` +
    `<label style="font-size:12px"><input id="tr-bpm-auto" type="checkbox"> Auto-detect tempo from the audio</label></div>` +
    `<label style="display:block;font-size:12px;margin-top:12px"><input id="tr-hd" type="checkbox"> Separate the voice with the ONNX model <b>(HD)</b></label>` +
    `<div style="font-size:11px;color:var(--muted);margin:2px 0 0 20px">Separate voice from accompaniment first — better for full recordings. Slower; needs the HD model.</div>` +
    `<div style="display:flex;justify-content:flex-end;gap:8px;margin-top:14px">` +
    `<button id="tr-cancel" style="${buttonStyle}">Cancel</button><button id="tr-record" style="${buttonStyle}">● Record</button>` +
    `<button id="tr-file" style="${accentButtonStyle}">Choose file…</button></div>`
  );
}

function showHint(hint: HTMLElement, value: string, known: (key: string) => boolean): void {
  const text = value.trim();
  hint.style.color = "";
  if (!text) hint.textContent = "";
  else if (known(normKey(text))) {
    hint.textContent = "✓ known";
    hint.style.color = "#22c55e";
  } else {
    hint.textContent = "• custom (no snapping)";
    hint.style.color = "var(--muted)";
  }
}

const elapsedText = (ms: number) => {
  const s = Math.floor(ms / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

export function openTranscribeDialog(): void {
  const backdrop = document.createElement("div");
  backdrop.style.cssText = backdropStyle;
  const box = document.createElement("div");
  box.style.cssText = panelStyle;
  box.innerHTML = dialogHtml();
  backdrop.append(box);
  document.body.append(backdrop);
  holdModal({ root: backdrop });
  const $ = <T extends HTMLElement>(id: string) => inBox<T>(box, id)!;
  const raga = $<HTMLInputElement>("tr-raga");
  const tala = $<HTMLInputElement>("tr-tala");
  raga.value = String(currentSettings.defaultRaga ?? "");
  tala.value = String(currentSettings.defaultTala ?? "");
  $<HTMLInputElement>("tr-bpm").value = String(currentSettings.defaultTempo ?? 80);
  const hints = () => {
    showHint($("tr-raga-hint"), raga.value, (k) => ragaByKey.has(k));
    showHint($("tr-tala-hint"), tala.value, (k) => talaByKey.has(k));
  };
  raga.addEventListener("input", hints);
  tala.addEventListener("input", hints);
  hints();

  let recording = false;
  let starting = false;
  // The dialog's own take: Cancel drops it and never the take of a tool recording beside it.
  const take = {};
  const close = () => backdrop.remove();
  const readOptions = (): TranscribeOptions => {
    const bpm = Number.parseInt($<HTMLInputElement>("tr-bpm").value, 10);
    return {
      sa: Number($<HTMLSelectElement>("tr-sa").value) || 0,
      ragaName: raga.value.trim(),
      talaName: tala.value.trim(),
      bpm: $<HTMLInputElement>("tr-bpm-auto").checked ? 0 : Number.isNaN(bpm) ? 80 : bpm,
      hdSeparation: $<HTMLInputElement>("tr-hd").checked,
    };
  };
  backdrop.addEventListener("mousedown", (event) => {
    if (event.target !== backdrop || recording) return;
    if (starting) cancelRecording(take);
    close();
  });
  $("tr-cancel").addEventListener("click", () => {
    cancelRecording(take);
    recording = false;
    close();
  });
  const record = $<HTMLButtonElement>("tr-record");
  record.addEventListener("click", async () => {
    if (recording) {
      recording = false;
      const chosen = readOptions();
      close();
      void transcribeRecording(chosen, take);
      return;
    }
    if (starting) return;
    starting = true;
    const ok = await startRecording(take);
    starting = false;
    if (!ok) return;
    // Cancel or a backdrop press while permission was pending closed the dialog: drop the take.
    if (!backdrop.isConnected) {
      cancelRecording(take);
      return;
    }
    recording = true;
    $<HTMLButtonElement>("tr-file").disabled = true;
    record.style.color = "var(--err)";
    record.style.borderColor = "var(--err)";
    const began = Date.now();
    const timer = setInterval(() => {
      if (!recording) {
        clearInterval(timer);
        return;
      }
      record.textContent = `■ Stop (${elapsedText(Date.now() - began)})`;
    }, 500);
  });
  $("tr-file").addEventListener("click", () => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "audio/*";
    input.style.display = "none";
    input.addEventListener("change", () => {
      input.remove();
      const file = input.files?.[0];
      if (!file) return;
      const chosen = readOptions();
      close();
      void transcribeFile(file, chosen);
    });
    input.addEventListener("cancel", () => input.remove());
    document.body.append(input);
    input.click();
  });
}
