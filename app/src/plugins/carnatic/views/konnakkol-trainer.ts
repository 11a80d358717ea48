// The konnakkol trainer: call and response over tala taps, and a recited cycle scored for timing
// against the pulse grid.
import { elt } from "../../../ui/dom";
import { detectOnsets, matchOnsetsToPulses, recitalOnsets, type PulseMatch } from "../analysis/onsets";
import { hostApi } from "../host";
import { currentSettings } from "../settings";
import {
  aksharaCount,
  callAndResponse,
  countInTaps,
  DRILL_RATE,
  expectedPulseTimes,
  rhythmTalaChoices,
  trainerPhrase,
} from "../sound/konnakkol-drills";
import { markAudioBusy } from "../sound/leadin";
import { soundCommands, stopPlayback } from "../sound/playback";
import { startRecording, stopRecording } from "../sound/recorder";
import { percussionPitch } from "../sound/rhythm";
import { encodeWav } from "../sound/wav";
import { dialogButton, dialogField, inBox, openModal, optionList, rich, toolHeading } from "./dialogs";

const MODES = [
  ["syllabary", "Syllabary ladder"],
  ["sarvalaghu", "Sarvalaghu"],
  ["mora", "Mora"],
  ["series", "Expanding series"],
] as const;
const GATIS = [3, 4, 5, 7];
const ROUNDS = [2, 3, 4];

/** The bpm field's value: a whole number clamped to 40..160, 70 when it is not a number. */
export function trainerBpm(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isNaN(n) ? 70 : Math.min(160, Math.max(40, n));
}

/** Fills the result line: a dot per expected pulse and the counts. */
export function showRecitalResult(line: HTMLElement, match: PulseMatch, expected: number): void {
  const dots = match.perPulse.map((status, i) => elt("span", { class: `tr-dot kt-${status}`, "data-status": status }, i ? " ●" : "●"));
  const summary = elt(
    "div",
    "kt-summary",
    `${match.matched}/${expected} on the grid · ${match.extra} extra · mean off ${Math.round(match.meanAbsMs)} ms — ` +
      "timing only (anchored to your first syllable); keep tala with your hand.",
  );
  line.replaceChildren(elt("div", "", ...dots), summary);
}

export function openKonnakkolTrainer(): void {
  const api = hostApi;
  if (!api) return;
  const talas = rhythmTalaChoices();
  const adi = Math.max(0, talas.findIndex((t) => t.key === "adi"));
  const frame = openModal([
    ...toolHeading(
      "🎓 Konnakkol trainer",
      ...rich`Call and response: hear the phrase, recite it back in the gap (tala taps keep time). Syllabary rounds double in speed. 🎙 scores your ${elt("i", "", "timing")} against the pulse grid — keep the tala with your hand while you recite.`,
    ),
    elt(
      "div",
      "kn-choices",
      dialogField("select", { id: "tr-mode" }, ...optionList(MODES, "syllabary")),
      dialogField("select", { id: "tr-tala" }, ...optionList(talas.map((t, i) => [i, t.name] as const), String(adi))),
      dialogField("select", { id: "tr-gati" }, ...optionList(GATIS.map((g) => [g, `gati ${g}`] as const), "4")),
      elt("label", "kn-eduppu", "bpm ", dialogField("input", { id: "tr-bpm", type: "number", min: "40", max: "160", value: "70", class: "kt-bpm" })),
      dialogField("select", { id: "tr-rounds" }, ...optionList(ROUNDS.map((r) => [r, `${r} rounds`] as const), "3")),
    ),
    elt("div", { id: "tr-phrase", class: "kt-phrase" }),
    elt(
      "div",
      "rp-buttons kt-actions",
      dialogButton("▶ Call & response", { id: "tr-play" }, true),
      dialogButton("🎙 Recite & score", { id: "tr-recite" }),
      dialogButton("■ Stop", { id: "tr-stop" }),
    ),
    elt("div", { id: "tr-result", class: "kt-result" }),
    elt("div", "cn-foot cn-foot-near", dialogButton("Close", { id: "tr-close" })),
  ]);
  const get = <T extends HTMLElement = HTMLSelectElement>(id: string) => inBox<T>(frame.box, id)!;
  const settings = () => {
    const tala = talas[Number(get("tr-tala").value)] ?? talas[0]!;
    const gati = Number(get("tr-gati").value);
    const mode = get("tr-mode").value;
    const aksharas = aksharaCount(tala.angas);
    const bpm = trainerBpm(get<HTMLInputElement>("tr-bpm").value);
    const sa = currentSettings.defaultSa;
    return {
      angas: tala.angas,
      aksharas,
      gati,
      mode,
      rounds: Number(get("tr-rounds").value),
      tokens: trainerPhrase(mode, aksharas, gati),
      step: 60 / bpm / gati,
      pitch: percussionPitch(sa > 0 ? sa : null),
    };
  };
  const showPhrase = () => (get<HTMLElement>("tr-phrase").textContent = settings().tokens.join(" "));
  for (const id of ["tr-mode", "tr-tala", "tr-gati"]) get(id).addEventListener("change", showPhrase);
  showPhrase();

  get<HTMLButtonElement>("tr-play").addEventListener("click", () => {
    const { samples, seconds } = callAndResponse(settings());
    markAudioBusy(seconds + 1);
    soundCommands.play(encodeWav([samples], DRILL_RATE)).catch(() => undefined);
  });

  const result = get<HTMLElement>("tr-result");
  let busy = false;
  // The trainer's own takes: only it ends them.
  const take = {};
  get<HTMLButtonElement>("tr-recite").addEventListener("click", async () => {
    if (busy) return;
    busy = true;
    const s = settings();
    const beat = s.step * s.gati;
    const countIn = s.aksharas * beat;
    if (!(await startRecording(take))) {
      busy = false;
      return;
    }
    result.style.color = "var(--muted)";
    result.textContent = "count-in… then recite";
    soundCommands.play(encodeWav([countInTaps(countIn, beat, s.angas, s.pitch)], DRILL_RATE)).catch(() => undefined);
    setTimeout(() => {
      busy = false;
      result.style.color = "";
      const recited = stopRecording(take);
      if (!recited) {
        result.textContent = "no audio recorded";
        return;
      }
      const expected = expectedPulseTimes(s.tokens, s.step);
      const onsets = recitalOnsets(detectOnsets(recited.mono, recited.sr), countIn, expected);
      showRecitalResult(result, matchOnsetsToPulses(onsets, expected, Math.min(0.12, 0.6 * s.step)), expected.length);
    }, (countIn + s.tokens.length * s.step + 0.6) * 1000);
  });
  get<HTMLButtonElement>("tr-stop").addEventListener("click", stopPlayback);
  get<HTMLButtonElement>("tr-close").addEventListener("click", () => {
    stopPlayback();
    frame.close();
  });
}
