// The live voice tuner: the nearest swara to the sung pitch relative to Sa, its frequency and how
// many cents sharp or flat, every display frame from the microphone.
import { autocorrelationPitch, tunerReading, tunerSa } from "../analysis/frame-pitch";
import { tonicChoiceText, tonicChoices } from "../analysis/transcribe";
import { hostApi } from "../host";
import { audioContextClass, microphoneAccess, stopTracks } from "../sound/recorder";
import { currentSettings } from "../settings";
import { accentButtonStyle, buttonStyle, escapeHtml, fieldStyle, inBox, openModal } from "./dialogs";

interface Live {
  ctx: AudioContext;
  stream: MediaStream;
  analyser: AnalyserNode;
  buffer: Float32Array<ArrayBuffer>;
  frame: number;
}

function tunerHtml(sa: number): string {
  const rows = tonicChoices
    .map((c) => `<option value="${c.value}"${Math.abs(Number(c.value) - sa) <= 0.5 ? " selected" : ""}>${escapeHtml(tonicChoiceText(c))}</option>`)
    .join("");
  return (
    `<div style="font-weight:bold;font-size:14px;margin-bottom:6px">🎤 Voice tuner</div>` +
    `<div style="font-size:12px;color:var(--muted)">Sing a note — see the nearest swara (relative to Sa) and how many cents sharp/flat.</div>` +
    `<div style="font-size:12px;color:var(--muted);margin:10px 0 4px">Sa (tonic)</div><select id="tu-sa" style="${fieldStyle}">${rows}</select>` +
    `<div id="tu-swara" style="font-size:52px;font-weight:800;font-family:var(--mono);color:var(--muted);text-align:center;margin-top:12px">—</div>` +
    `<div id="tu-hz" style="text-align:center;font-size:12px;color:var(--muted)">listening…</div>` +
    `<div style="position:relative;height:10px;background:var(--surface-2);border-radius:5px;margin:14px 0 4px">` +
    `<div style="position:absolute;left:50%;top:-3px;bottom:-3px;width:1px;background:var(--muted)"></div>` +
    `<div id="tu-needle" style="position:absolute;left:50%;top:-2px;bottom:-2px;width:3px;transform:translateX(-50%);background:var(--accent);transition:left .06s linear"></div></div>` +
    `<div style="display:flex;justify-content:space-between;font-size:11px;color:var(--muted)"><span>−50¢</span><span id="tu-cents">0¢</span><span>+50¢</span></div>` +
    `<div style="display:flex;justify-content:flex-end;gap:8px;margin-top:14px"><button id="tu-mic" style="${accentButtonStyle}">● Start mic</button>` +
    `<button id="tu-close" style="${buttonStyle}">Close</button></div>`
  );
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
  const frame = openModal(tunerHtml(sa));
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
