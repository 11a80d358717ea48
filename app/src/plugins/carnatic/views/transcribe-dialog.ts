// The transcribe dialog: Sa, raga, tala, tempo and the voice separation option, then a microphone
// take or a picked file becomes a draft block at the cursor.
import { normKey, ragaByKey, talaByKey } from "../data/lookup";
import { tonicChoiceText, tonicChoices, type TranscribeOptions } from "../analysis/transcribe";
import { cancelRecording, startRecording } from "../sound/recorder";
import { transcribeFile, transcribeRecording } from "./transcription-flow";
import { currentSettings } from "../settings";
import { buttonRow, datalistOf, dialogButton, dialogField, inBox, optionList, ragaNameList, rich, talaNameList } from "./dialogs";
import { elt } from "../../../ui/dom";
import { holdModal } from "../../../ui/modal";

const label = (text: string, hintId?: string) => elt("div", "tr-label", elt("span", "", text), hintId && elt("span", { id: hintId }));
const wideField = <K extends "input" | "select">(tag: K, attrs: Record<string, string>, ...choices: HTMLOptionElement[]) =>
  dialogField(tag, { ...attrs, class: "cn-wide" }, ...choices);
const checkbox = (id: string) => elt("input", { id, type: "checkbox" });

function dialogContent(): HTMLElement[] {
  return [
    elt("div", "cn-title cn-tight", "Transcribe audio → swaras"),
    elt(
      "div",
      "cn-intro",
      ...rich`Best-effort draft to verify & correct. ${elt("b", "", "Tip:")} for the cleanest result, enter the ${elt("b", "", "Raga")} (snaps notes; auto-detected if you leave it blank) and ${elt("b", "", "Tala")} (adds bar lines). Sa can stay on Auto.`,
    ),
    label("Sa (tonic)"),
    wideField("select", { id: "tr-sa" }, ...optionList([["0", "Auto-detect"], ...tonicChoices.map((c) => [c.value, tonicChoiceText(c)] as const)], "0")),
    label("Raga (optional — auto-detected if blank; snaps notes)", "tr-raga-hint"),
    wideField("input", { id: "tr-raga", list: "tr-raga-list", placeholder: "e.g. Mohanam" }),
    datalistOf("tr-raga-list", ragaNameList()),
    label("Tala (optional — adds bar lines | ||)", "tr-tala-hint"),
    wideField("input", { id: "tr-tala", list: "tr-tala-list", placeholder: "e.g. Adi" }),
    datalistOf("tr-tala-list", talaNameList()),
    label("Tempo (BPM)"),
    elt(
      "div",
      "tr-tempo",
      dialogField("input", { id: "tr-bpm", type: "number", min: "20", max: "400", class: "tr-bpm" }),
      elt("label", "tr-small", checkbox("tr-bpm-auto"), " Auto-detect tempo from the audio"),
    ),
    elt("label", "tr-small tr-hd", checkbox("tr-hd"), " Separate the voice with the ONNX model ", elt("b", "", "(HD)")),
    elt("div", "tr-hd-note", "Separate voice from accompaniment first — better for full recordings. Slower; needs the HD model."),
    buttonRow(
      dialogButton("Cancel", { id: "tr-cancel" }),
      dialogButton("● Record", { id: "tr-record" }),
      dialogButton("Choose file…", { id: "tr-file" }, true),
    ),
  ];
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
  const box = elt("div", "cn-modal tr-box", ...dialogContent());
  const backdrop = elt("div", "cn-backdrop tr-backdrop", box);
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
