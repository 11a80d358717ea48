// The practice room of one notation block: Sa, drone, tala clicker, reference playback at ½×–3×,
// and the singer's take scored swara by swara.
import { alignNotes, pitchTrackToNotes, type SwaraAlignment } from "../analysis/align";
import { beatCaption, blockTala, FALLBACK_SA, percentColour, referenceSequence, statusColours, swaraLabel, takePitchAndSa } from "../analysis/practice";
import { resampleMono16k } from "../sound/render16k";
import { tonicChoices } from "../analysis/transcribe";
import { hostApi } from "../host";
import { metaValue, scoreTempo, srutiHz, type Score } from "../notation/score";
import { scoreSections } from "../notation/sequence";
import { currentSettings } from "../settings";
import { startLiveDrone } from "../sound/drone";
import { startLiveMetronome } from "../sound/metronome";
import { isScorePlaying, playScore, stopPlayback } from "../sound/playback";
import { cancelRecording, startRecording, stopRecording } from "../sound/recorder";
import { accentButtonStyle, buttonStyle, fieldStyle, inBox, openModal, styledText } from "./dialogs";
import { blockButton, setBlockControl } from "./controls";

const SPEEDS: readonly (readonly [id: string, factor: number])[] = [
  ["pr-slow", 0.5],
  ["pr-1x", 1],
  ["pr-2x", 2],
  ["pr-3x", 3],
];

const roomHtml =
  `<div style="font-weight:bold;font-size:14px">🎯 Practice room</div>` +
  `<div id="pr-sub" style="font-size:11.5px;color:var(--muted);margin:4px 0 10px"></div>` +
  `<div style="font-size:11px;color:var(--muted);margin-bottom:3px">Sa (tonic)</div>` +
  `<select id="pr-sa" style="${fieldStyle};width:100%"><option value="0" selected>Auto-detect from my singing</option></select>` +
  `<div style="display:flex;gap:6px;align-items:center;margin-top:10px">` +
  `<button id="pr-drone" style="${buttonStyle}">🎵 Tanpura</button><button id="pr-tala" style="${buttonStyle}">🥁 Tala</button>` +
  `<span style="flex:1"></span>` +
  SPEEDS.map(([id, f]) => `<button id="${id}" style="${f === 1 ? accentButtonStyle : buttonStyle}">${f === 0.5 ? "½" : f}×</button>`).join("") +
  `</div><div style="display:flex;gap:6px;align-items:center;margin-top:8px">` +
  `<select id="pr-section" style="${fieldStyle};flex:1"></select>` +
  `<button id="pr-loop" style="${buttonStyle}" title="Loop the selected section for drilling">🔁 Loop</button></div>` +
  `<div style="display:flex;gap:6px;align-items:center;margin-top:8px">` +
  `<button id="pr-play" style="${buttonStyle}">▶ Play reference</button><button id="pr-rec" style="${accentButtonStyle}">● Record &amp; score</button>` +
  `<span style="flex:1"></span><button id="pr-close" style="${buttonStyle}">Close</button></div>` +
  `<div id="pr-result" style="margin-top:12px"></div>`;

function subtitle(score: Score, count: number): string {
  const extras = [metaValue(score.meta, "raga"), metaValue(score.meta, "tala")].filter((v): v is string => !!v);
  return `${[`${count} swaras`, ...extras].join(" · ")}. Set your Sa, turn on the drone/tala, then sing and score yourself.`;
}

function option(select: HTMLSelectElement, value: string, text: string): HTMLOptionElement {
  const o = document.createElement("option");
  o.value = value;
  o.textContent = text;
  select.append(o);
  return o;
}

/** Fills the result area with the score of an alignment: percentage, counts and one chip per swara. */
export function showPracticeScore(area: HTMLElement, result: SwaraAlignment): void {
  const percent = Math.round(result.accuracy * 100);
  const head = styledText("div", "display:flex;align-items:baseline;gap:10px");
  head.append(
    styledText("span", `font-size:30px;font-weight:800;color:${percentColour(percent)}`, `${percent}%`),
    styledText(
      "span",
      "font-size:11.5px;color:var(--muted)",
      `swara accuracy · ✓${result.matched} ~${result.near} ✗${result.wrong} ·missed ${result.missed}` + (result.extra ? ` ·extra ${result.extra}` : ""),
    ),
  );
  const chips = styledText("div", "line-height:1.9");
  for (const swara of result.perRef) {
    const colour = statusColours[swara.status];
    const chip = styledText(
      "span",
      `font-family:var(--mono);font-size:12px;display:inline-block;min-width:2.1em;text-align:center;padding:2px 3px;margin:1px;border-radius:5px;` +
        `border:1px solid ${colour};background:${swara.status === "ok" ? "transparent" : `${colour}22`}`,
      swaraLabel(swara.semi),
    );
    chip.className = "pr-chip";
    chip.title = swara.status;
    chips.append(chip);
  }
  const legend = styledText(
    "div",
    "font-size:11px;color:var(--muted)",
    "Green = on · yellow = slightly off (sruti) · red = wrong swara · grey = missed. Best-effort — verify by ear.",
  );
  area.replaceChildren(head, chips, legend);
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

  const frame = openModal(roomHtml, () => {
    state.stopDrone?.();
    state.stopClicker?.();
    stopPlayback();
    // Only this room's take (or its pending start) is dropped; another tool's take runs on.
    if (state.mic !== "idle") cancelRecording(take);
  });
  const box = frame.box;
  box.style.width = "min(460px,94vw)";
  box.style.maxHeight = "none";
  const get = <T extends HTMLElement = HTMLButtonElement>(id: string) => inBox<T>(box, id)!;
  get("pr-sub").textContent = subtitle(score, reference.length);
  const saSelect = get<HTMLSelectElement>("pr-sa");
  for (const row of tonicChoices) option(saSelect, row.value, `${row.label} · ${row.value} Hz`);
  const sectionSelect = get<HTMLSelectElement>("pr-section");
  if (sections.length <= 1) option(sectionSelect, "0", "Whole notation");
  else {
    sections.forEach((s, i) => option(sectionSelect, String(i), s.label));
    option(sectionSelect, "-1", "Whole notation").selected = true;
  }
  const chosenSa = () => Number(saSelect.value) || 0;
  const mark = (button: HTMLElement, on: boolean) => {
    button.style.borderColor = on ? "var(--accent)" : "var(--border)";
  };

  for (const [id, factor] of SPEEDS) {
    get(id).addEventListener("click", () => {
      state.speed = factor;
      for (const [other] of SPEEDS) mark(get(other), other === id);
    });
  }
  get("pr-loop").addEventListener("click", () => {
    state.loop = !state.loop;
    const loop = get("pr-loop");
    mark(loop, state.loop);
    loop.style.color = state.loop ? "var(--accent)" : "var(--fg)";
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
    area.replaceChildren(styledText("div", "font-size:12px;color:var(--muted)", "scoring…"));
    await nextTurn();
    showPracticeScore(area, await scoreTake(reference, sung.mono, sung.sr, chosenSa()));
  });
  get("pr-close").addEventListener("click", frame.close);
}

/** Puts the practice button into its slot of every block's bar. */
export function registerPracticeControl(): void {
  setBlockControl("practice", (target) => blockButton("🎯 Practice", () => openPracticeRoom(target.score), "Practice room: drone, tala, tempo, record & score"));
}
