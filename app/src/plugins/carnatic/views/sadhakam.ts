// The Sadhakam ear-trainer: Sa, then a mystery swara to name; missed swaras come back more often.
import { elt } from "../../../ui/dom";
import { PLAIN_SWARAS } from "../analysis/transcribe";
import { ragaScaleList } from "../data/scale-list";
import { hostApi } from "../host";
import { settingSa } from "../analysis/frame-pitch";
import { FALLBACK_SA } from "../analysis/practice";
import { currentSettings } from "../settings";
import { drawSwara, questionNotes, sadhakamLevels, walkNotes, walkPath, type QuestionSound } from "../sound/ear-training";
import { leadInSeconds, markAudioBusy } from "../sound/leadin";
import { playWavBytes, renderNotesToWav, soundCommands } from "../sound/playback";
import { dialogButton, dialogField, inBox, openModal, optionList, speedLine, toolHeading } from "./dialogs";
import { scaleSearchBox } from "./scale-search";

const GREEN = "#22c55e";
const RED = "#ef4444";

async function sound(make: (leadIn: number) => QuestionSound): Promise<void> {
  const { notes, end } = make(leadInSeconds());
  markAudioBusy(end + 0.3);
  const wav = await renderNotesToWav(notes, end + 0.4);
  if (wav) await playWavBytes(wav);
}

export function openSadhakam(random: () => number = Math.random): void {
  const api = hostApi;
  if (!api) return;
  const scales = ragaScaleList();
  const sa = settingSa(currentSettings.defaultSa) || FALLBACK_SA;
  const state = { level: 0, current: 0, correct: 0, answered: 0, done: false, length: 1.8, drone: true, override: null as number[] | null, misses: new Map<number, number>() };
  const drone = elt("input", { id: "sd-drone", type: "checkbox" });
  drone.checked = true;
  const frame = openModal([
    ...toolHeading("🎧 Sadhakam — swara ear-trainer", "Hear Sa, then a mystery swara — pick which svarasthanam it is. Missed swaras come back more often."),
    speedLine("sd-line", "speed ", elt("input", { id: "sd-speed", type: "range", min: "0.9", max: "3", step: "0.1", value: "1.8" })),
    elt(
      "div",
      "sd-line sd-choose",
      dialogField("select", { id: "sd-level" }, ...optionList(sadhakamLevels.map(([name], i) => [i, name] as const))),
      elt("span", { id: "sd-raga-slot", class: "vr-slot" }),
      elt("label", "sd-small", drone, " Sa drone"),
      elt("span", { id: "sd-score", class: "sd-score" }, "0 / 0"),
    ),
    elt(
      "div",
      "sd-actions",
      dialogButton("🔊 Play", { id: "sd-play" }, true),
      dialogButton("🪜 Walk to Sa", { id: "sd-walk", title: "Hear the mystery swara step down the scale to Sa — the classic way to place a note" }),
      dialogButton("↻ New swara", { id: "sd-next" }),
    ),
    elt("div", { id: "sd-choices", class: "sd-choices" }),
    elt("div", { id: "sd-feedback", class: "sd-feedback" }),
    elt("div", "cn-foot cn-foot-near", dialogButton("Close", { id: "sd-close" })),
  ]);
  const get = <T extends HTMLElement = HTMLElement>(id: string) => inBox<T>(frame.box, id)!;
  const scale = () => state.override ?? sadhakamLevels[state.level]![1];
  const play = () => void sound((leadIn) => questionNotes(sa, state.current, state.length, leadIn, state.drone));
  const walk = () => void sound((leadIn) => walkNotes(sa, walkPath(scale(), state.current), state.length, leadIn, state.drone));
  const feedback = get("sd-feedback");
  const choices = get("sd-choices");

  const answer = (button: HTMLButtonElement, semi: number) => {
    if (state.done) return;
    state.done = true;
    state.answered++;
    const right = semi === state.current;
    if (right) state.correct++;
    else state.misses.set(state.current, (state.misses.get(state.current) ?? 0) + 1);
    const verdict = elt("span", "", right ? `✓ Correct — ${PLAIN_SWARAS[state.current]}` : `✗ It was ${PLAIN_SWARAS[state.current]}`);
    verdict.style.color = right ? GREEN : RED;
    feedback.replaceChildren(verdict);
    if (!right) feedback.append(` (you picked ${PLAIN_SWARAS[semi]}) — try 🪜 Walk to Sa`);
    get("sd-score").textContent = `${state.correct} / ${state.answered}`;
    button.style.borderColor = right ? GREEN : RED;
    if (!right) choices.querySelector<HTMLElement>(`.sd-c[data-s="${state.current}"]`)!.style.borderColor = GREEN;
  };
  const next = () => {
    state.done = false;
    state.current = drawSwara(scale(), state.current, state.misses, random);
    feedback.replaceChildren();
    choices.replaceChildren(
      ...scale().map((semi) => {
        const button = dialogButton(PLAIN_SWARAS[semi]!, { class: "sd-c", "data-s": String(semi) });
        button.addEventListener("click", () => answer(button, semi));
        return button;
      }),
    );
    play();
  };

  const search = scaleSearchBox(scales, "— or a raga scale —", "", (index) => {
    state.override = index === null ? null : scales[index]!.semis;
    next();
  });
  get("sd-raga-slot").append(search);
  get<HTMLInputElement>("sd-speed").addEventListener("input", (event) => {
    state.length = Number((event.target as HTMLInputElement).value) || 1.8;
  });
  get<HTMLInputElement>("sd-drone").addEventListener("change", (event) => {
    state.drone = (event.target as HTMLInputElement).checked;
  });
  get<HTMLSelectElement>("sd-level").addEventListener("change", (event) => {
    state.level = Number((event.target as HTMLSelectElement).value);
    state.override = null;
    search.querySelector("input")!.value = "";
    next();
  });
  get("sd-play").addEventListener("click", play);
  get("sd-walk").addEventListener("click", walk);
  get("sd-next").addEventListener("click", next);
  get("sd-close").addEventListener("click", () => {
    soundCommands.stop().catch(() => undefined);
    frame.close();
  });
  next();
}
