// The shruti box: a steady tanpura drone the user practises against. The dialog picks the drone's
// voice, pitch, duration and tala metronome and renders its loop; the sound tools keep the loop
// playing, with the dialog open or closed, until Stop or the chosen duration.
import { type Child, elt } from "../../../ui/dom";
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
import { dialogButton, dialogField, inBox, openModal, optionList, rich, talaNameList, toolHeading } from "./dialogs";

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

const lastPathComponent = (path: string): string => path.split(/[/\\]/).pop() || path;

const row = (label: Child, control: HTMLElement) => elt("label", "sh-row", label, control);

const pitchChoices = () => saPitchChoices.map((c) => [c.value, `${c.label} · ${c.value} Hz`] as const);

const VOICES = [
  ["synth", "Synth (physical model)"],
  ["sample", "Built-in tanpura loop (E)"],
  ["custom", "Custom recording…"],
] as const;

const VOICE_HELP =
  "Synth = the built-in Karplus–Strong drone. Built-in loop = a tanpura take in E rendered from the same string model when Quorin is built, pitch-shifted to your Sa. Custom = your own owned/CC0 recording. With a metronome the synth voice is used.";

/** The custom-recording box: the file, the Sa it was recorded at, and what may be used. */
function customVoice(v: ShrutiValues): HTMLElement {
  const nearestRoot = saPitchChoices.reduce((best, c) =>
    Math.abs(Number(c.value) - v.sampleRootHz) < Math.abs(Number(best.value) - v.sampleRootHz) ? c : best,
  );
  return elt(
    "div",
    { id: "sh-custom", class: "sh-custom" },
    elt(
      "div",
      "sh-pick",
      dialogButton("Choose file…", { id: "sh-cust-pick" }),
      elt("span", { id: "sh-cust-name", class: "sh-name" }, v.samplePath ? lastPathComponent(v.samplePath) : "no file chosen"),
    ),
    row("Recorded at Sa", dialogField("select", { id: "sh-cust-root" }, ...optionList(pitchChoices(), nearestRoot.value))),
    elt(
      "div",
      "sh-note",
      ...rich`Use a recording you ${elt("b", "", "own")} or that is public-domain/CC0. Pick the Sa the recording is tuned to; it'll be pitch-shifted to your chosen Sa.`,
    ),
  );
}

/** The metronome's switch, and the tala and tempo it plays at. */
function metronome(v: ShrutiValues): HTMLElement[] {
  const on = elt("input", { id: "sh-tala-on", type: "checkbox" });
  on.checked = v.tala !== "";
  const talaKey = normKey(v.tala);
  const names = talaNameList();
  return [
    elt("label", "sh-check", on, " Metronome (taal) ", elt("span", "cn-muted", "— plays with the drone")),
    elt(
      "div",
      { id: "sh-tala-row", class: "sh-tala-row" },
      dialogField("select", { id: "sh-tala" }, ...optionList(names, names.find((name) => normKey(name) === talaKey))),
      "bpm ",
      dialogField("input", { id: "sh-bpm", type: "number", min: "20", max: "240", value: String(v.bpm), class: "sh-bpm" }),
    ),
  ];
}

function dialogView(v: ShrutiValues): HTMLElement[] {
  const sa = saPitchChoices.find((c) => Math.abs(Number(c.value) - v.sa) <= 0.5);
  const durations = DURATIONS.map((m) => dialogButton(m === 0 ? "∞" : `${m} min`, { class: m === v.durMin ? "sh-d cn-chosen" : "sh-d", "data-m": String(m) }));
  return [
    ...toolHeading("🎵 Shruti box / tambura", "A steady tanpura drone to practise against — settings are remembered; plays in the background when you switch apps."),
    row("Sa (pitch)", dialogField("select", { id: "sh-sa" }, ...optionList(pitchChoices(), sa?.value))),
    row("Reference", dialogField("select", { id: "sh-ref" }, ...optionList([440, 432, 442].map((r) => [r, `${r} Hz`] as const), String(v.ref)))),
    row("Drone combo", dialogField("select", { id: "sh-preset" }, ...optionList(dronePresets.map((p) => [p.key, p.label] as const), v.preset))),
    row(
      elt("span", "", "Fine-tune ¢ ", elt("b", { id: "sh-cv" }, String(v.cents))),
      elt("input", { id: "sh-cents", type: "range", min: "-50", max: "50", step: "1", value: String(v.cents) }),
    ),
    row("Voice", dialogField("select", { id: "sh-voice", title: VOICE_HELP }, ...optionList(VOICES, v.voice))),
    elt("div", { id: "sh-credit", class: "sh-note" }, "Built-in loop: rendered by Quorin's own tanpura string model — no outside recording or licence."),
    customVoice(v),
    row("Volume", elt("input", { id: "sh-vol", type: "range", min: "0", max: "1", step: "0.05", value: String(v.volume) })),
    elt("div", "sh-durations", "Duration ", elt("span", { id: "sh-dur", class: "sh-dur" }, ...durations)),
    ...metronome(v),
    elt("div", { id: "sh-beats", class: "sh-beats" }),
    elt(
      "div",
      "sh-foot",
      dialogButton("▶ Start", { id: "sh-toggle" }, true),
      elt("span", { id: "sh-status", class: "sh-status" }),
      dialogButton("Close", { id: "sh-close" }),
    ),
  ];
}

function beatDots(box: HTMLElement, angas: readonly number[]): HTMLElement[] {
  const starts = new Set<number>();
  let sum = 0;
  for (const anga of angas) {
    starts.add(sum);
    sum += anga;
  }
  const dots: HTMLElement[] = [];
  for (let i = 0; i < sum; i++) {
    const dot = elt("span", "sh-beat");
    const size = `${i === 0 ? 13 : starts.has(i) ? 11 : 8}px`;
    dot.style.width = size;
    dot.style.height = size;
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
  const frame = openModal(dialogView(v), () => {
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
    toggle.classList.toggle("cn-accent", !isDroneOn());
    toggle.classList.toggle("sh-stop", isDroneOn());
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
      for (const other of box.querySelectorAll<HTMLElement>(".sh-d")) other.classList.toggle("cn-chosen", other === button);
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
