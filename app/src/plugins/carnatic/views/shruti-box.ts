// The shruti box: a steady tanpura drone the user practises against. The dialog picks the drone's
// voice, pitch, duration and tala metronome and renders its loop; the sound tools keep the loop
// playing, with the dialog open or closed, until Stop or the chosen duration.
import { normKey, talaByKey } from "../data/lookup";
import { talaAngaCounts } from "../data/talas";
import { hostApi } from "../host";
import { currentSettings, saveMusicSettings } from "../settings";
import { clearCustomDrone, loadCustomDrone, renderBuiltInDrone, renderSampleDrone, renderSynthDrone } from "../sound/drone";
import {
  beginDroneRun,
  droneBeatCycle,
  droneLoopSeconds,
  droneStartedAt,
  isDroneOn,
  litBeat,
  OVERLAP,
  playDroneLoop,
  recordedLoop,
  setDroneBeat,
  stopDrone,
  watchDrone,
  type DroneLoop,
} from "../sound/drone-loop";
import { dronePreset, dronePresets, saPitchChoices } from "../sound/tanpura";
import { accentButtonStyle, buttonStyle, escapeHtml, fieldStyle, inBox, openModal, talaNameList } from "./dialogs";

const DEFAULT_SA = 261.63;
const DURATIONS = [5, 15, 30, 60, 0] as const;
const AUDIO_EXTENSIONS = ["wav", "aif", "aiff", "mp3", "m4a", "flac", "ogg"];

/** The dialog's values: the settings the shruti box reads and writes. */
export interface ShrutiValues {
  sa: number;
  ref: number;
  preset: string;
  cents: number;
  voice: "synth" | "sample" | "custom";
  samplePath: string;
  sampleRootHz: number;
  volume: number;
  durMin: number;
  tala: string;
  bpm: number;
}

const num = (value: unknown, fallback: number): number => {
  const n = typeof value === "number" ? value : Number.parseFloat(String(value));
  return Number.isFinite(n) ? n : fallback;
};

export function shrutiValuesFromSettings(): ShrutiValues {
  const s = currentSettings;
  const voice = s.droneVoice === "sample" || s.droneVoice === "custom" ? s.droneVoice : "synth";
  return {
    sa: num(s.defaultSa, 0) || DEFAULT_SA,
    ref: num(s.shrutiRef, 440),
    preset: dronePreset(String(s.shrutiPreset)).key,
    cents: Math.round(num(s.droneFineCents, 0)),
    voice,
    samplePath: String(s.droneSamplePath ?? ""),
    sampleRootHz: num(s.droneSampleRootHz, DEFAULT_SA),
    volume: num(s.shrutiVolume, 0.8),
    durMin: num(s.shrutiDurMin, 15),
    tala: String(s.shrutiTala ?? ""),
    bpm: clampBpm(num(s.shrutiBpm, 72)),
  };
}

/** Writes the values into the live record as it is now (a folder load may have replaced it since
 *  the dialog opened) and saves the whole record. */
function storeValues(v: ShrutiValues): void {
  const s = currentSettings;
  s.defaultSa = v.sa;
  s.shrutiRef = v.ref;
  s.shrutiPreset = v.preset;
  s.droneFirstSwara = v.preset === "Ma1" ? "Ma1" : "Pa";
  s.droneFineCents = v.cents;
  s.droneVoice = v.voice;
  s.droneSamplePath = v.samplePath;
  s.droneSampleRootHz = v.sampleRootHz;
  s.shrutiVolume = v.volume;
  s.shrutiDurMin = v.durMin;
  s.shrutiTala = v.tala;
  s.shrutiBpm = v.bpm;
  if (hostApi) void saveMusicSettings(hostApi, s);
}

export const clampBpm = (bpm: number): number => Math.min(240, Math.max(20, Math.round(bpm)));

const talaAngas = (tala: string): number[] | null => (tala ? talaAngaCounts(talaByKey.get(normKey(tala))) : null);

/** A file's kind as its name gives it (".ogg"), or "audio" when the name has none. */
const fileKind = (path: string): string => /\.[^./\\]+$/.exec(path)?.[0].toLowerCase() ?? "audio";

/** The loop for the chosen voice; a voice that cannot play falls back to the synth drone. */
async function renderLoop(v: ShrutiValues, angas: number[] | null, current: () => boolean, status: (text: string) => void): Promise<DroneLoop | null> {
  const target = (v.sa * v.ref) / 440;
  const metronome = angas !== null && angas.length > 0;
  if (v.voice === "sample" && !metronome) {
    const made = await renderBuiltInDrone(target, v.cents, v.volume);
    if (!current()) return null;
    if (made) return recordedLoop(made);
  }
  if (v.voice === "custom" && !metronome && v.samplePath) {
    const recording = await loadCustomDrone(v.samplePath);
    if (!current()) return null;
    const made = typeof recording === "string" ? null : await renderSampleDrone(recording, v.sampleRootHz, target, v.cents, v.volume);
    if (!current()) return null;
    if (made) return recordedLoop(made);
    status(recording === "undecodable" ? `cannot decode this ${fileKind(v.samplePath)} file — using synth` : "could not load that recording — using synth");
  }
  const cycles = droneLoopSeconds(angas, v.bpm);
  // The clicks end with the last whole cycle; the drone runs on under the next copy's fade-in.
  const seconds = metronome ? cycles + OVERLAP : cycles;
  const clicks = metronome ? { angas, bpm: v.bpm, until: cycles } : null;
  const wav = await renderSynthDrone(target, v.preset, v.cents, seconds, v.volume, clicks);
  if (!current()) return null;
  return wav ? { wav, seconds, period: metronome ? cycles : seconds - OVERLAP } : null;
}

async function startDrone(v: ShrutiValues, status: (text: string) => void): Promise<void> {
  storeValues(v);
  const current = beginDroneRun();
  status("preparing…");
  const angas = talaAngas(v.tala);
  const loop = await renderLoop(v, angas, current, status);
  if (!current()) return;
  if (!loop) {
    status("audio unavailable");
    return;
  }
  await playDroneLoop(loop, current, angas, v.bpm, v.durMin);
}

// ---- the dialog ----

const row = (label: string, control: string) =>
  `<label style="display:flex;align-items:center;justify-content:space-between;gap:10px;margin:7px 0;font-size:12px">${label}${control}</label>`;

function dialogHtml(v: ShrutiValues): string {
  const saOptions = saPitchChoices
    .map((c) => `<option value="${c.value}"${Math.abs(Number(c.value) - v.sa) <= 0.5 ? " selected" : ""}>${c.label} · ${c.value} Hz</option>`)
    .join("");
  const nearestRoot = saPitchChoices.reduce((best, c) =>
    Math.abs(Number(c.value) - v.sampleRootHz) < Math.abs(Number(best.value) - v.sampleRootHz) ? c : best,
  );
  const rootOptions = saPitchChoices
    .map((c) => `<option value="${c.value}"${c === nearestRoot ? " selected" : ""}>${c.label} · ${c.value} Hz</option>`)
    .join("");
  const refOptions = [440, 432, 442].map((r) => `<option value="${r}"${r === v.ref ? " selected" : ""}>${r} Hz</option>`).join("");
  const presetOptions = dronePresets.map((p) => `<option value="${p.key}"${p.key === v.preset ? " selected" : ""}>${p.label}</option>`).join("");
  const voiceOptions = (
    [
      ["synth", "Synth (physical model)"],
      ["sample", "Built-in tanpura loop (E)"],
      ["custom", "Custom recording…"],
    ] as const
  )
    .map(([value, label]) => `<option value="${value}"${value === v.voice ? " selected" : ""}>${label}</option>`)
    .join("");
  const talaKey = normKey(v.tala);
  const talaOptions = talaNameList()
    .map((name) => `<option${normKey(name) === talaKey ? " selected" : ""}>${escapeHtml(name)}</option>`)
    .join("");
  const durations = DURATIONS.map(
    (m) => `<button class="sh-d" data-m="${m}" style="${buttonStyle};border-color:${m === v.durMin ? "var(--accent)" : "var(--border)"}">${m === 0 ? "∞" : `${m} min`}</button>`,
  ).join("");
  return (
    `<div style="font-weight:bold;font-size:14px;margin-bottom:4px">🎵 Shruti box / tambura</div>` +
    `<div style="font-size:11.5px;color:var(--muted);margin-bottom:8px">A steady tanpura drone to practise against — settings are remembered; plays in the background when you switch apps.</div>` +
    row("Sa (pitch)", `<select id="sh-sa" style="${fieldStyle}">${saOptions}</select>`) +
    row("Reference", `<select id="sh-ref" style="${fieldStyle}">${refOptions}</select>`) +
    row("Drone combo", `<select id="sh-preset" style="${fieldStyle}">${presetOptions}</select>`) +
    row(`<span>Fine-tune ¢ <b id="sh-cv">${v.cents}</b></span>`, `<input id="sh-cents" type="range" min="-50" max="50" step="1" value="${v.cents}">`) +
    row(
      "Voice",
      `<select id="sh-voice" style="${fieldStyle}" title="Synth = the built-in Karplus–Strong drone. Built-in loop = a tanpura take in E rendered from the same string model when Quorin is built, pitch-shifted to your Sa. Custom = your own owned/CC0 recording. With a metronome the synth voice is used.">${voiceOptions}</select>`,
    ) +
    `<div id="sh-credit" style="font-size:11px;color:var(--muted)">Built-in loop: rendered by Quorin's own tanpura string model — no outside recording or licence.</div>` +
    `<div id="sh-custom" style="border:1px solid var(--border);border-radius:8px;padding:8px;margin:6px 0">` +
    `<div style="display:flex;align-items:center;gap:8px"><button id="sh-cust-pick" style="${buttonStyle}">Choose file…</button><span id="sh-cust-name" style="font-size:12px"></span></div>` +
    row("Recorded at Sa", `<select id="sh-cust-root" style="${fieldStyle}">${rootOptions}</select>`) +
    `<div style="font-size:11px;color:var(--muted)">Use a recording you <b>own</b> or that is public-domain/CC0. Pick the Sa the recording is tuned to; it'll be pitch-shifted to your chosen Sa.</div></div>` +
    row("Volume", `<input id="sh-vol" type="range" min="0" max="1" step="0.05" value="${v.volume}">`) +
    `<div style="display:flex;align-items:center;gap:6px;margin:7px 0;font-size:12px">Duration <span id="sh-dur" style="display:flex;gap:4px">${durations}</span></div>` +
    `<label style="display:flex;align-items:center;gap:6px;font-size:12px;margin:7px 0"><input id="sh-tala-on" type="checkbox"${v.tala ? " checked" : ""}> Metronome (taal) <span style="color:var(--muted)">— plays with the drone</span></label>` +
    `<div id="sh-tala-row" style="display:flex;gap:8px;align-items:center;font-size:12px"><select id="sh-tala" style="${fieldStyle}">${talaOptions}</select>` +
    `bpm <input id="sh-bpm" type="number" min="20" max="240" value="${v.bpm}" style="${fieldStyle};width:70px"></div>` +
    `<div id="sh-beats" style="display:flex;gap:6px;align-items:center;flex-wrap:wrap;margin:10px 0;min-height:14px"></div>` +
    `<div style="display:flex;align-items:center;gap:8px;margin-top:12px"><button id="sh-toggle" style="${accentButtonStyle}">▶ Start</button>` +
    `<span id="sh-status" style="flex:1;font-size:12px;color:var(--muted)"></span><button id="sh-close" style="${buttonStyle}">Close</button></div>`
  );
}

const lastPathComponent = (path: string): string => path.split(/[/\\]/).pop() || path;

function beatDots(box: HTMLElement, angas: readonly number[]): HTMLElement[] {
  const starts = new Set<number>();
  let sum = 0;
  for (const anga of angas) {
    starts.add(sum);
    sum += anga;
  }
  const dots: HTMLElement[] = [];
  for (let i = 0; i < sum; i++) {
    const dot = document.createElement("span");
    dot.className = "sh-beat";
    const size = i === 0 ? 13 : starts.has(i) ? 11 : 8;
    dot.style.cssText = `width:${size}px;height:${size}px;border-radius:50%;background:var(--border)`;
    dots.push(dot);
  }
  box.replaceChildren(...dots);
  return dots;
}

export function openShrutiBox(): void {
  const api = hostApi;
  if (!api) return;
  const v = shrutiValuesFromSettings();
  let beatFrame = 0;
  const stopBeats = () => {
    if (beatFrame) cancelAnimationFrame(beatFrame);
    beatFrame = 0;
  };
  const frame = openModal(dialogHtml(v), () => {
    storeValues(v);
    unwatch();
    stopBeats();
    if (isDroneOn()) api.setStatus("🎵 Shruti drone playing in the background — reopen the Shruti box to stop");
  });
  const box = frame.box;
  const get = <T extends HTMLElement = HTMLElement>(id: string) => inBox<T>(box, id)!;
  const status = get("sh-status");
  const toggle = get("sh-toggle");
  const beats = get("sh-beats");
  const talaOn = get<HTMLInputElement>("sh-tala-on");
  const talaSelect = get<HTMLSelectElement>("sh-tala");
  get("sh-cust-name").textContent = v.samplePath ? lastPathComponent(v.samplePath) : "no file chosen";

  const showVoice = () => {
    get("sh-credit").style.display = v.voice === "sample" ? "" : "none";
    get("sh-custom").style.display = v.voice === "custom" ? "" : "none";
  };
  const showTalaRow = () => {
    get("sh-tala-row").style.display = talaOn.checked ? "flex" : "none";
  };
  showVoice();
  showTalaRow();

  const runBeats = () => {
    stopBeats();
    const angas = droneBeatCycle();
    if (!angas) {
      beats.style.display = "none";
      beats.replaceChildren();
      return;
    }
    beats.style.display = "flex";
    const dots = beatDots(beats, angas);
    const tick = () => {
      beatFrame = 0;
      if (!isDroneOn()) {
        beats.style.display = "none";
        return;
      }
      const lit = litBeat(performance.now(), dots.length);
      dots.forEach((dot, i) => (dot.style.background = i === lit ? "var(--accent)" : "var(--border)"));
      beatFrame = requestAnimationFrame(tick);
    };
    beatFrame = requestAnimationFrame(tick);
  };

  const refresh = () => {
    toggle.textContent = isDroneOn() ? "■ Stop" : "▶ Start";
    toggle.style.cssText = isDroneOn() ? `${buttonStyle};border-color:var(--err);color:var(--err)` : accentButtonStyle;
    if (isDroneOn() && droneStartedAt() > 0) {
      const tala = currentSettings.shrutiTala ? ` · ${String(currentSettings.shrutiTala)}` : "";
      const minutes = Number(currentSettings.shrutiDurMin) || 0;
      status.textContent = `playing · ${minutes > 0 ? `${minutes} min` : "∞"}${tala}`;
    } else if (!isDroneOn()) status.textContent = "";
    runBeats();
  };
  const unwatch = watchDrone(refresh);
  if (isDroneOn()) {
    // Reopened while playing: the running drone's beat cycle comes from the stored settings.
    setDroneBeat(talaAngas(String(currentSettings.shrutiTala ?? "")), clampBpm(num(currentSettings.shrutiBpm, 72)));
  }
  refresh();

  get<HTMLSelectElement>("sh-sa").addEventListener("change", (e) => (v.sa = num((e.target as HTMLSelectElement).value, DEFAULT_SA)));
  get<HTMLSelectElement>("sh-ref").addEventListener("change", (e) => (v.ref = num((e.target as HTMLSelectElement).value, 440)));
  get<HTMLSelectElement>("sh-preset").addEventListener("change", (e) => (v.preset = dronePreset((e.target as HTMLSelectElement).value).key));
  get<HTMLSelectElement>("sh-cust-root").addEventListener("change", (e) => (v.sampleRootHz = num((e.target as HTMLSelectElement).value, DEFAULT_SA)));
  get<HTMLInputElement>("sh-cents").addEventListener("input", (e) => {
    v.cents = Number.parseInt((e.target as HTMLInputElement).value, 10) || 0;
    get("sh-cv").textContent = String(v.cents);
  });
  get<HTMLInputElement>("sh-vol").addEventListener("input", (e) => (v.volume = num((e.target as HTMLInputElement).value, v.volume)));
  for (const button of box.querySelectorAll<HTMLElement>(".sh-d")) {
    button.addEventListener("click", () => {
      v.durMin = Number(button.dataset.m);
      for (const other of box.querySelectorAll<HTMLElement>(".sh-d")) other.style.borderColor = other === button ? "var(--accent)" : "var(--border)";
    });
  }
  talaOn.addEventListener("change", () => {
    v.tala = talaOn.checked ? talaSelect.value : "";
    showTalaRow();
  });
  talaSelect.addEventListener("change", () => {
    if (talaOn.checked) v.tala = talaSelect.value;
  });
  get<HTMLInputElement>("sh-bpm").addEventListener("change", (e) => {
    const typed = Number.parseInt((e.target as HTMLInputElement).value, 10);
    v.bpm = clampBpm(Number.isNaN(typed) ? 72 : typed);
  });
  get<HTMLSelectElement>("sh-voice").addEventListener("change", (e) => {
    const value = (e.target as HTMLSelectElement).value;
    v.voice = value === "sample" || value === "custom" ? value : "synth";
    showVoice();
  });
  get("sh-cust-pick").addEventListener("click", async () => {
    try {
      const path = await api.invoke<string | string[] | null>("plugin:dialog|open", {
        options: { multiple: false, filters: [{ name: "Audio", extensions: AUDIO_EXTENSIONS }] },
      });
      if (typeof path !== "string" || !path) return;
      v.samplePath = path;
      get("sh-cust-name").textContent = lastPathComponent(path);
      clearCustomDrone();
    } catch {
      // A dialog that fails changes nothing.
    }
  });
  toggle.addEventListener("click", () => {
    if (isDroneOn()) stopDrone();
    else void startDrone(v, (text) => (status.textContent = text));
  });
  get("sh-close").addEventListener("click", frame.close);
}
