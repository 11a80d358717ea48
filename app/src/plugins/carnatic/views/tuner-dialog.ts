// The live voice tuner: the nearest swara to the sung pitch relative to Sa, its frequency and how
// many cents sharp or flat, every display frame from the microphone.
import { elt } from "../../../ui/dom";
import { autocorrelationPitch, tunerReading, tunerSa } from "../analysis/frame-pitch";
import { tonicChoiceText, tonicChoices } from "../analysis/transcribe";
import { hostApi } from "../host";
import { audioContextClass, microphoneAccess, stopTracks } from "../sound/recorder";
import { currentSettings } from "../settings";
import { buttonRow, dialogButton, dialogField, inBox, openModal, optionList } from "./dialogs";

interface Live {
  ctx: AudioContext;
  stream: MediaStream;
  analyser: AnalyserNode;
  buffer: Float32Array<ArrayBuffer>;
  frame: number;
}

function tunerView(sa: number): HTMLElement[] {
  const chosen = tonicChoices.find((c) => Math.abs(Number(c.value) - sa) <= 0.5);
  return [
    elt("div", "cn-title cn-tight", "🎤 Voice tuner"),
    elt("div", "tu-text", "Sing a note — see the nearest swara (relative to Sa) and how many cents sharp/flat."),
    elt("div", "tu-label", "Sa (tonic)"),
    dialogField("select", { id: "tu-sa" }, ...optionList(tonicChoices.map((c) => [c.value, tonicChoiceText(c)] as const), chosen && String(chosen.value))),
    elt("div", { id: "tu-swara", class: "tu-swara" }, "—"),
    elt("div", { id: "tu-hz", class: "tu-hz" }, "listening…"),
    elt("div", "tu-scale", elt("div", "tu-centre"), elt("div", { id: "tu-needle", class: "tu-needle" })),
    elt("div", "tu-marks", elt("span", "", "−50¢"), elt("span", { id: "tu-cents" }, "0¢"), elt("span", "", "+50¢")),
    buttonRow(dialogButton("● Start mic", { id: "tu-mic" }, true), dialogButton("Close", { id: "tu-close" })),
  ];
}

export function openVoiceTuner(): void {
  const api = hostApi;
  if (!api) return;
  const Context = audioContextClass();
  const getUserMedia = microphoneAccess();
  if (!Context || !getUserMedia) {
    api.setStatus("mic/audio not supported");
    return;
  }
  let sa = tunerSa(currentSettings.defaultSa);
  const frame = openModal(tunerView(sa));
  const $ = <T extends HTMLElement>(id: string) => inBox<T>(frame.box, id)!;
  const swara = $("tu-swara");
  const hz = $("tu-hz");
  const mic = $<HTMLButtonElement>("tu-mic");
  let live: Live | null = null;
  let starting = false;
  let closed = false;

  $<HTMLSelectElement>("tu-sa").addEventListener("change", (event) => {
    sa = Number((event.target as HTMLSelectElement).value) || 261.63;
  });

  const needle = $("tu-needle");
  const cents = $("tu-cents");
  // Written only when they change, so a steady note costs the page no style or layout work.
  const setText = (element: HTMLElement, text: string) => {
    if (element.textContent !== text) element.textContent = text;
  };
  // The style reads colours back in another form, so the last one written is kept here.
  let swaraColour = "var(--muted)";
  const setSwara = (text: string, colour: string) => {
    setText(swara, text);
    if (swaraColour !== colour) swara.style.color = swaraColour = colour;
  };

  const show = () => {
    if (!live) return;
    live.analyser.getFloatTimeDomainData(live.buffer);
    const f = autocorrelationPitch(live.buffer, live.ctx.sampleRate);
    if (f > 0) {
      const r = tunerReading(f, sa);
      setSwara(r.swara, r.colour ?? "var(--fg)");
      setText(hz, `${f.toFixed(1)} Hz`);
      const left = `${r.needle}%`;
      if (needle.style.left !== left) needle.style.left = left;
      setText(cents, r.centsText);
    } else {
      setSwara("—", "var(--muted)");
      setText(hz, "listening…");
    }
    live.frame = requestAnimationFrame(show);
  };

  const stop = () => {
    starting = false;
    const state = live;
    live = null;
    if (state) {
      cancelAnimationFrame(state.frame);
      stopTracks(state.stream);
      state.ctx.close().catch(() => undefined);
    }
    mic.textContent = "● Start mic";
    mic.style.color = "var(--accent)";
    mic.style.borderColor = "var(--accent)";
    setSwara("—", "var(--muted)");
    hz.textContent = "stopped";
  };

  const start = async () => {
    starting = true;
    let stream: MediaStream;
    try {
      stream = await getUserMedia({ audio: true });
    } catch {
      starting = false;
      if (!closed) api.setStatus("microphone unavailable or denied");
      return;
    }
    // Stopped or closed while the permission was pending: give the microphone back at once.
    if (!starting || closed) {
      stopTracks(stream);
      return;
    }
    starting = false;
    try {
      const ctx = new Context();
      const analyser = ctx.createAnalyser();
      analyser.fftSize = 2048;
      ctx.createMediaStreamSource(stream).connect(analyser);
      live = { ctx, stream, analyser, buffer: new Float32Array(2048), frame: 0 };
    } catch {
      stopTracks(stream);
      api.setStatus("microphone unavailable or denied");
      return;
    }
    mic.textContent = "■ Stop mic";
    mic.style.color = "var(--err)";
    mic.style.borderColor = "var(--err)";
    live.frame = requestAnimationFrame(show);
  };

  mic.addEventListener("click", () => {
    if (starting) return;
    if (live) stop();
    else void start();
  });
  const finish = () => {
    closed = true;
    stop();
  };
  $("tu-close").addEventListener("click", () => {
    finish();
    frame.close();
  });
  const backdrop = frame.box.parentElement!;
  backdrop.addEventListener("mousedown", (event) => {
    if (event.target === backdrop) finish();
  });
}
