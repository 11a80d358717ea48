// The learn-along player: a floating panel that plays a class recording, loops an A–B region,
// slows it with the pitch kept, lights the swara being sung and drafts the region's notation.
import { elt } from "../../../ui/dom";
import { settingSa } from "../analysis/frame-pitch";
import { clockText, FOLLOW_LABELS, followLabel, regionBounds } from "../analysis/learn-along";
import { RecordingAnalysis } from "../analysis/pitch";
import { fallbackTonic, transcribeSamples } from "../analysis/transcribe";
import { hostApi } from "../host";
import { errorText } from "../../../platform/error-text";
import { yieldToPaint } from "./transcription-flow";
import { currentSettings } from "../settings";
import { decodeAudioFile16k, dialogButton, dialogIntro, inBox, openFloatingPanel, pickAudioFiles } from "./dialogs";
import { insertBlock } from "./editor-insert";

function panelContent(fileName: string): HTMLElement[] {
  const check = (id: string) => elt("input", { id, type: "checkbox" });
  return [
    elt("div", "la-head", elt("b", "la-name", `🎧 ${fileName}`), dialogButton("Close", { id: "la-close" })),
    elt("audio", { id: "la-audio", controls: "", class: "la-audio" }),
    elt(
      "div",
      "la-marks",
      dialogButton("Set A", { id: "la-setA" }),
      dialogButton("Set B", { id: "la-setB" }),
      dialogButton("Clear", { id: "la-clear" }),
      elt("label", "tr-small", check("la-loop"), " Loop A–B"),
    ),
    elt("div", { id: "la-ab", class: "la-ab" }, "A – · B –"),
    elt("div", "la-speed", "Speed ", elt("span", { id: "la-rate-v" }, "1.00×"), " (pitch kept)"),
    elt("input", { id: "la-rate", type: "range", min: "0.5", max: "1.5", step: "0.05", value: "1", class: "la-rate" }),
    elt("label", "tr-small la-follow", check("la-follow"), " Highlight sung swara (analyses pitch)"),
    elt("div", { id: "la-strip", class: "la-strip" }, ...FOLLOW_LABELS.map((label, pc) => elt("span", { class: "la-pc", "data-pc": String(pc) }, label))),
    elt("div", { id: "la-cur", class: "la-cur" }, "▶ —"),
    dialogButton("Transcribe A–B → draft", { id: "la-draft", class: "la-draft" }, true),
    elt("div", { id: "la-status", class: "la-status" }, "Play, mark A then B, tick Loop, and type in the editor."),
  ];
}

export async function openLearnAlongPlayer(): Promise<void> {
  const api = hostApi;
  if (!api) return;
  const [file] = await pickAudioFiles(
    dialogIntro(
      "Learn-along player",
      "Pick a class/reference recording — loop an A–B region, slow it down (pitch kept), and notate along in the editor.",
    ),
    false,
  );
  if (!file) return;
  const frame = openFloatingPanel(panelContent(file.name));
  frame.box.parentElement!.classList.add("la-wide");
  const $ = <T extends HTMLElement>(id: string) => inBox<T>(frame.box, id)!;
  const audio = $<HTMLAudioElement>("la-audio");
  const url = URL.createObjectURL(file);
  audio.src = url;
  const pitchKept = audio as HTMLAudioElement & { mozPreservesPitch?: boolean; webkitPreservesPitch?: boolean };
  pitchKept.preservesPitch = true;
  pitchKept.mozPreservesPitch = true;
  pitchKept.webkitPreservesPitch = true;
  const status = (text: string) => ($("la-status").textContent = text);

  let a: number | null = null;
  let b: number | null = null;
  const showMarks = () => {
    $("la-ab").textContent = a == null && b == null ? "A – · B –" : `A ${clockText(a)} · B ${clockText(b)}`;
  };
  $("la-setA").addEventListener("click", () => {
    a = audio.currentTime;
    if (b != null && b <= a) b = null;
    showMarks();
  });
  $("la-setB").addEventListener("click", () => {
    if (a == null || !(audio.currentTime > a)) return;
    b = audio.currentTime;
    showMarks();
  });
  $("la-clear").addEventListener("click", () => {
    a = b = null;
    showMarks();
  });
  const loop = $<HTMLInputElement>("la-loop");
  audio.addEventListener("timeupdate", () => {
    if (loop.checked && a != null && b != null && audio.currentTime >= b) audio.currentTime = a;
  });
  loop.addEventListener("change", () => {
    if (loop.checked && a != null && (audio.currentTime < a || (b != null && audio.currentTime >= b))) audio.currentTime = a;
  });
  const rate = $<HTMLInputElement>("la-rate");
  rate.addEventListener("input", () => {
    audio.playbackRate = Number(rate.value);
    $("la-rate-v").textContent = `${Number(rate.value).toFixed(2)}×`;
  });

  $("la-draft").addEventListener("click", async () => {
    status("decoding…");
    const samples = await decodeAudioFile16k(file);
    if (!samples) {
      status("could not decode audio (unsupported codec/container)");
      return;
    }
    const [start, end] = regionBounds(a, b, samples.length);
    const from = a == null ? "start" : clockText(a);
    const to = b == null ? "end" : clockText(b);
    status("transcribing…");
    await yieldToPaint();
    try {
      const s = currentSettings;
      const { block } = transcribeSamples(samples.subarray(start, end), {
        sa: settingSa(s.defaultSa),
        ragaName: String(s.defaultRaga ?? ""),
        talaName: String(s.defaultTala ?? ""),
        bpm: 0,
        hdSeparation: false,
      });
      insertBlock(block);
      status(`draft inserted (${from} – ${to}) — verify & correct`);
    } catch (error) {
      status(`transcription failed: ${errorText(error)}`);
    }
  });

  // Follow-along: a pitch track of the whole recording, read at the media time every frame.
  const follow = $<HTMLInputElement>("la-follow");
  const cells = [...frame.box.querySelectorAll<HTMLElement>(".la-pc")];
  let track: { f0: number[]; hopSec: number; sa: number } | null = null;
  let analysing = false;
  let loopFrame = 0;
  const light = (pc: number | null, text: string) => {
    for (const c of cells) {
      c.classList.toggle("la-on", Number(c.dataset.pc) === pc);
    }
    $("la-cur").textContent = `▶ ${text}`;
  };
  const stopHighlight = () => {
    cancelAnimationFrame(loopFrame);
    loopFrame = 0;
  };
  const highlight = () => {
    if (!track || audio.paused || audio.ended) {
      loopFrame = 0;
      return;
    }
    const f = track.f0[Math.floor(audio.currentTime / track.hopSec)] ?? 0;
    const label = followLabel(f, track.sa);
    light(label?.pc ?? null, label?.text ?? "—");
    loopFrame = requestAnimationFrame(highlight);
  };
  const startHighlight = () => {
    if (follow.checked && track && !loopFrame && !audio.paused) loopFrame = requestAnimationFrame(highlight);
  };
  const analyse = async () => {
    if (track || analysing) return;
    analysing = true;
    status("analysing pitch…");
    const samples = await decodeAudioFile16k(file);
    if (!samples) {
      analysing = false;
      status("could not analyse audio for follow-along");
      return;
    }
    const analysis = new RecordingAnalysis(samples, 16000);
    const { f0, hopSec } = analysis.track();
    const sa = settingSa(currentSettings.defaultSa) || fallbackTonic(analysis, f0);
    track = { f0, hopSec, sa };
    analysing = false;
    status(`pitch analysed — Sa ≈ ${Math.round(sa)} Hz`);
  };
  follow.addEventListener("change", async () => {
    $("la-strip").style.display = follow.checked ? "flex" : "none";
    $("la-cur").style.display = follow.checked ? "block" : "none";
    if (!follow.checked) {
      stopHighlight();
      light(null, "—");
      return;
    }
    await analyse();
    startHighlight();
  });
  audio.addEventListener("play", startHighlight);
  audio.addEventListener("pause", stopHighlight);
  audio.addEventListener("ended", () => {
    stopHighlight();
    light(null, "—");
  });

  $("la-close").addEventListener("click", () => {
    stopHighlight();
    try {
      audio.pause();
    } catch {
      // A media element that never loaded may refuse; the panel closes anyway.
    }
    URL.revokeObjectURL(url);
    frame.close();
  });
}
