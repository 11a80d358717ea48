// The practice room of one notation block: Sa, drone, tala clicker, reference playback at ½×–3×,
// and the singer's take scored swara by swara.
import { elt } from "../../../ui/dom";
import { alignNotes, pitchTrackToNotes, type SwaraAlignment } from "../analysis/align";
import { beatCaption, blockTala, FALLBACK_SA, percentColour, referenceSequence, statusColours, swaraLabel, takePitchAndSa } from "../analysis/practice";
import { resampleMono16k } from "../sound/render16k";
import { tonicChoiceText, tonicChoices } from "../analysis/transcribe";
import { hostApi } from "../host";
import { metaValue, scoreTempo, srutiHz, type Score } from "../notation/score";
import { scoreSections } from "../notation/sequence";
import { currentSettings } from "../settings";
import { startLiveDrone } from "../sound/drone";
import { startLiveMetronome } from "../sound/metronome";
import { isScorePlaying, playScore, stopPlayback } from "../sound/playback";
import { cancelRecording, startRecording, stopRecording } from "../sound/recorder";
import { dialogButton, dialogField, inBox, openModal, optionList } from "./dialogs";
import { blockButton, setBlockControl } from "./controls";

const SPEEDS: readonly (readonly [id: string, factor: number])[] = [
  ["pr-slow", 0.5],
  ["pr-1x", 1],
  ["pr-2x", 2],
  ["pr-3x", 3],
];

function subtitle(score: Score, count: number): string {
  const extras = [metaValue(score.meta, "raga"), metaValue(score.meta, "tala")].filter((v): v is string => !!v);
  return `${[`${count} swaras`, ...extras].join(" · ")}. Set your Sa, turn on the drone/tala, then sing and score yourself.`;
}

/** The room's controls; the Sa choice starts on auto-detect, the section on the whole notation. */
function roomView(score: Score, count: number, sections: readonly { label: string }[]): HTMLElement[] {
  const sectionChoices: [string, string][] =
    sections.length <= 1 ? [["0", "Whole notation"]] : [...sections.map((s, i): [string, string] => [String(i), s.label]), ["-1", "Whole notation"]];
  return [
    elt("div", "cn-heading", "🎯 Practice room"),
    elt("div", { id: "pr-sub", class: "cn-lead cn-spaced" }, subtitle(score, count)),
    elt("div", "cn-label", "Sa (tonic)"),
    dialogField("select", { id: "pr-sa", class: "cn-wide" }, ...optionList([["0", "Auto-detect from my singing"], ...tonicChoices.map((c) => [c.value, tonicChoiceText(c)] as const)])),
    elt(
      "div",
      "pr-line pr-toggles",
      dialogButton("🎵 Tanpura", { id: "pr-drone" }),
      dialogButton("🥁 Tala", { id: "pr-tala" }),
      elt("span", "cn-fill"),
      // 1× keeps its accent text as the normal speed while another speed is chosen.
      ...SPEEDS.map(([id, f]) => dialogButton(`${f === 0.5 ? "½" : f}×`, { id, class: f === 1 ? "pr-normal cn-chosen" : "" })),
    ),
    elt(
      "div",
      "pr-line",
      dialogField("select", { id: "pr-section", class: "cn-fill" }, ...optionList(sectionChoices, sectionChoices.at(-1)![0])),
      dialogButton("🔁 Loop", { id: "pr-loop", title: "Loop the selected section for drilling" }),
    ),
    elt(
      "div",
      "pr-line",
      dialogButton("▶ Play reference", { id: "pr-play" }),
      dialogButton("● Record & score", { id: "pr-rec" }, true),
      elt("span", "cn-fill"),
      dialogButton("Close", { id: "pr-close" }),
    ),
    elt("div", { id: "pr-result", class: "pr-result" }),
  ];
}

/** Fills the result area with the score of an alignment: percentage, counts and one chip per swara. */
export function showPracticeScore(area: HTMLElement, result: SwaraAlignment): void {
  const percent = Math.round(result.accuracy * 100);
  const figure = elt("span", "pr-percent", `${percent}%`);
  figure.style.color = percentColour(percent);
  const counts = `swara accuracy · ✓${result.matched} ~${result.near} ✗${result.wrong} ·missed ${result.missed}` + (result.extra ? ` ·extra ${result.extra}` : "");
  const chips = result.perRef.map((swara) => {
    const colour = statusColours[swara.status];
    const chip = elt("span", { class: "pr-chip", title: swara.status }, swaraLabel(swara.semi));
    chip.style.borderColor = colour;
    chip.style.background = swara.status === "ok" ? "transparent" : `${colour}22`;
    return chip;
  });
  area.replaceChildren(
    elt("div", "pr-head", figure, elt("span", "pr-counts", counts)),
    elt("div", "pr-chips", ...chips),
    elt("div", "pr-legend", "Green = on · yellow = slightly off (sruti) · red = wrong swara · grey = missed. Best-effort — verify by ear."),
  );
}

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Pitch-tracks a take and aligns its swaras with the reference. */
export async function scoreTake(reference: readonly number[], mono: Float32Array, rate: number, chosenSa: number): Promise<SwaraAlignment> {
  const { f0, sa } = takePitchAndSa(await resampleMono16k(mono, rate), chosenSa);
  return alignNotes(reference, pitchTrackToNotes(f0, sa, 0.016));
}

export function openPracticeRoom(score: Score): void {
  const api = hostApi;
  if (!api) return;
  const reference = referenceSequence(score);
  if (reference.length < 3) {
    api.setStatus("add some swaras first, then practice");
    return;
  }
  const tala = blockTala(score);
  const tempo = scoreTempo(score.meta);
  const sections = scoreSections(score);
  // The room's own take: only the room stops or drops it.
  const take = {};
  const state = { stopDrone: null as (() => void) | null, stopClicker: null as (() => void) | null, mic: "idle" as "idle" | "starting" | "recording", speed: 1, loop: false };

  const frame = openModal(roomView(score, reference.length, sections), () => {
    state.stopDrone?.();
    state.stopClicker?.();
    stopPlayback();
    // Only this room's take (or its pending start) is dropped; another tool's take runs on.
    if (state.mic !== "idle") cancelRecording(take);
  });
  const box = frame.box;
  box.classList.add("pr-box");
  const get = <T extends HTMLElement = HTMLButtonElement>(id: string) => inBox<T>(box, id)!;
  const saSelect = get<HTMLSelectElement>("pr-sa");
  const sectionSelect = get<HTMLSelectElement>("pr-section");
  const chosenSa = () => Number(saSelect.value) || 0;
  const mark = (button: HTMLElement, on: boolean) => button.classList.toggle("cn-chosen", on);

  for (const [id, factor] of SPEEDS) {
    get(id).addEventListener("click", () => {
      state.speed = factor;
      for (const [other] of SPEEDS) mark(get(other), other === id);
    });
  }
  get("pr-loop").addEventListener("click", () => {
    state.loop = !state.loop;
    get("pr-loop").classList.toggle("cn-accent", state.loop);
  });
  get("pr-drone").addEventListener("click", () => {
    if (state.stopDrone) {
      state.stopDrone();
      state.stopDrone = null;
    } else {
      state.stopDrone = startLiveDrone(chosenSa() || FALLBACK_SA, currentSettings.droneFirstSwara, currentSettings.droneFineCents);
    }
    mark(get("pr-drone"), state.stopDrone !== null);
  });
  get("pr-tala").addEventListener("click", () => {
    const button = get("pr-tala");
    if (state.stopClicker) {
      state.stopClicker();
      state.stopClicker = null;
      button.textContent = "🥁 Tala";
    } else {
      const angas = tala.angas.length ? tala.angas : [4, 2, 2];
      const onBeat = (index: number, isSam: boolean) => (button.textContent = beatCaption(tala.gestures, index, isSam));
      state.stopClicker = startLiveMetronome(angas, tempo * state.speed, onBeat, chosenSa() || srutiHz(score.meta));
    }
    mark(button, state.stopClicker !== null);
  });
  get("pr-play").addEventListener("click", () => {
    const play = get("pr-play");
    if (isScorePlaying()) {
      stopPlayback();
      play.textContent = "▶ Play reference";
      return;
    }
    const section = sections.length > 1 ? sections[Number(sectionSelect.value)] : undefined;
    void playScore(score, state.speed, chosenSa() || null, section?.items ?? null, state.loop);
    play.textContent = "■ Stop";
    const poll = setInterval(() => {
      if (isScorePlaying()) return;
      play.textContent = "▶ Play reference";
      clearInterval(poll);
    }, 300);
  });
  get("pr-rec").addEventListener("click", async () => {
    const rec = get("pr-rec");
    if (state.mic === "starting") return;
    if (state.mic === "idle") {
      state.mic = "starting";
      const started = await startRecording(take);
      state.mic = started ? "recording" : "idle";
      if (started) rec.textContent = "■ Stop & score";
      return;
    }
    state.mic = "idle";
    rec.textContent = "● Record & score";
    const sung = stopRecording(take);
    if (!sung) {
      api.setStatus("no audio recorded");
      return;
    }
    const area = get("pr-result");
    area.replaceChildren(elt("div", "pr-scoring", "scoring…"));
    await nextTurn();
    showPracticeScore(area, await scoreTake(reference, sung.mono, sung.sr, chosenSa()));
  });
  get("pr-close").addEventListener("click", frame.close);
}

/** Puts the practice button into its slot of every block's bar. */
export function registerPracticeControl(): void {
  setBlockControl("practice", (target) => blockButton("🎯 Practice", () => openPracticeRoom(target.score), "Practice room: drone, tala, tempo, record & score"));
}
