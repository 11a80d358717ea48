// The music settings dialog: defaults for new transcriptions, the drone, playback. Every change is
// written into the record and saved at once; there is no cancel. The dialog belongs to the folder
// open when it opened: it closes when another folder opens, so one folder's record is never
// written into another's settings file.
import { elt } from "../../../ui/dom";
import { holdModal } from "../../../ui/modal";
import type { PluginApi } from "../../host/types";
import { normKey } from "../data/lookup";
import { ragaTable } from "../data/ragas";
import { talaTable } from "../data/talas";
import { tempoFromText } from "../notation/score";
import { musicSettingsFolder, saveMusicSettings, watchMusicSettingsFolder, type MusicSettings } from "../settings";

const SA_CHOICES: readonly (readonly [value: string, label: string])[] = [
  ["0", "Auto"],
  ["196.00", "G3"],
  ["220.00", "A3"],
  ["233.08", "A#3"],
  ["246.94", "B3"],
  ["261.63", "C4"],
  ["277.18", "C#4"],
  ["293.66", "D4"],
  ["311.13", "D#4"],
  ["329.63", "E4"],
];

const FIRST_SWARAS = [
  ["Pa", "Pa (panchama shruti)"],
  ["Ma1", "Ma₁ (madhyama shruti)"],
] as const;

const INSTRUMENTS = [
  ["veena", "Veena (plucked)"],
  ["violin", "Violin (bowed)"],
  ["flute", "Flute"],
  ["harmonium", "Harmonium / reed"],
  ["sine", "Sine (pure)"],
] as const;

const byCharCode = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
const ragaNames = (): string[] => Object.values(ragaTable).map((r) => r.name).sort(byCharCode);
const talaNames = (): string[] => Object.values(talaTable).map((t) => t.name).sort(byCharCode);

/** The hint beside a name field: empty, "✓ known" for a display name, "• custom" otherwise. */
export function nameHint(value: string, names: readonly string[]): { text: string; known: boolean } {
  if (value.trim() === "") return { text: "", known: false };
  const key = normKey(value);
  const known = names.some((n) => normKey(n) === key);
  return { text: known ? "✓ known" : "• custom", known };
}

function select(id: string, options: readonly (readonly [string, string])[], chosen: string | null): HTMLSelectElement {
  const control = elt("select", "cn-set-in");
  control.id = id;
  for (const [value, label] of options) {
    const option = elt("option", "", label);
    option.value = value;
    control.append(option);
  }
  control.selectedIndex = options.findIndex(([value]) => value === chosen);
  return control;
}

/** An input whose bounds are set before its value, so that a range keeps a value below zero. */
function input(id: string, type: string, className: string, value: unknown, bounds: { min?: string; max?: string } = {}): HTMLInputElement {
  const control = elt("input", className);
  control.id = id;
  control.type = type;
  if (bounds.min !== undefined) control.min = bounds.min;
  if (bounds.max !== undefined) control.max = bounds.max;
  control.value = String(value ?? "");
  return control;
}

const field = (label: string, ...controls: Node[]) => elt("label", "cn-set-row", elt("span", "cn-set-label", label), ...controls);

export function openMusicSettingsDialog(
  api: Pick<PluginApi, "storageDir" | "invoke">,
  settings: MusicSettings,
  onChange: (settings: MusicSettings) => unknown,
): HTMLElement {
  const folder = musicSettingsFolder(api);
  const backdrop = elt("div", "cn-set-back");
  const unwatch = watchMusicSettingsFolder((dir) => dir !== folder && close());
  const close = () => {
    unwatch();
    backdrop.remove();
  };
  const changed = () => {
    // The folder may change before the load that would have closed the dialog starts.
    if (musicSettingsFolder(api) !== folder) {
      close();
      return;
    }
    void saveMusicSettings(api, settings);
    onChange(settings);
  };

  const saOptions = SA_CHOICES.map(([value, label]): [string, string] => [value, value === "0" ? label : `${label} · ${value} Hz`]);
  const saValue = SA_CHOICES.find(([value]) => Number(value) === Number(settings.defaultSa))?.[0] ?? null;
  const sa = select("s-sa", saOptions, saValue);
  sa.addEventListener("change", () => {
    const hz = Number(sa.value);
    settings.defaultSa = Number.isFinite(hz) ? hz : 0;
    changed();
  });

  const tempo = input("s-tempo", "number", "cn-set-in", settings.defaultTempo, { min: "20", max: "400" });
  tempo.addEventListener("change", () => {
    settings.defaultTempo = tempoFromText(tempo.value);
    tempo.value = String(settings.defaultTempo);
    changed();
  });

  const nameField = (key: "defaultRaga" | "defaultTala", prefix: string, names: string[]) => {
    const text = input(`s-${prefix}`, "text", "cn-set-in", settings[key]);
    text.placeholder = "(none)";
    text.setAttribute("list", `s-${prefix}-list`);
    text.autocomplete = "off";
    const list = elt("datalist", "");
    list.id = `s-${prefix}-list`;
    for (const name of names) {
      const option = elt("option", "");
      option.value = name;
      list.append(option);
    }
    const hint = elt("span", "cn-set-hint");
    hint.id = `s-${prefix}-hint`;
    const showHint = () => {
      const shown = nameHint(text.value, names);
      hint.textContent = shown.text;
      hint.style.color = shown.known ? "#22c55e" : "var(--muted)";
    };
    showHint();
    text.addEventListener("input", showHint);
    text.addEventListener("change", () => {
      settings[key] = text.value.trim();
      changed();
    });
    return [text, list, hint] as const;
  };

  const first = select("s-first", FIRST_SWARAS, String(settings.droneFirstSwara));
  first.addEventListener("change", () => {
    settings.droneFirstSwara = first.value;
    changed();
  });

  const cents = input("s-cents", "range", "cn-set-range", settings.droneFineCents ?? 0, { min: "-50", max: "50" });
  const centsValue = elt("span", "cn-set-hint", String(settings.droneFineCents ?? 0));
  centsValue.id = "s-cents-v";
  cents.addEventListener("input", () => {
    const n = Number.parseInt(cents.value, 10);
    settings.droneFineCents = Number.isNaN(n) ? 0 : n;
    centsValue.textContent = String(settings.droneFineCents);
    changed();
  });

  const gamaka = input("s-gamaka", "checkbox", "", "on");
  gamaka.checked = settings.gamakaPlayback === true;
  gamaka.addEventListener("change", () => {
    settings.gamakaPlayback = gamaka.checked;
    changed();
  });

  const instrument = select("s-inst", INSTRUMENTS, String(settings.instrument));
  instrument.addEventListener("change", () => {
    settings.instrument = instrument.value;
    changed();
  });

  const done = elt("button", "cn-set-done", "Done");
  done.id = "s-close";
  const section = (title: string) => elt("div", "cn-set-head", title);
  const box = elt(
    "div",
    "cn-set-box",
    elt("div", "cn-set-title", "Indian classical — settings & packages"),
    section("Defaults for new transcriptions"),
    field("Sa (tonic)", sa),
    field("Tempo (BPM)", tempo),
    field("Raga", ...nameField("defaultRaga", "raga", ragaNames())),
    field("Tala", ...nameField("defaultTala", "tala", talaNames())),
    section("Shruti box / drone"),
    field("First swara", first),
    field("Fine-tune (cents)", cents, centsValue),
    section("Playback"),
    field("Gamaka-aware playback", gamaka),
    field("Instrument", instrument),
    elt("div", "cn-set-foot", done),
  );
  backdrop.append(box);
  done.addEventListener("click", close);
  backdrop.addEventListener("mousedown", (event) => {
    if (event.target === backdrop) close();
  });
  document.body.append(backdrop);
  holdModal({ root: backdrop, close, focus: sa });
  return backdrop;
}
