// The Sadhakam ear-trainer: Sa, then a mystery swara to name; missed swaras come back more often.
import { PLAIN_SWARAS } from "../analysis/transcribe";
import { ragaScaleList } from "../data/scale-list";
import { hostApi } from "../host";
import { settingSa } from "../analysis/frame-pitch";
import { FALLBACK_SA } from "../analysis/practice";
import { currentSettings } from "../settings";
import { drawSwara, questionNotes, sadhakamLevels, walkNotes, walkPath, type QuestionSound } from "../sound/ear-training";
import { leadInSeconds, markAudioBusy } from "../sound/leadin";
import { playWavBytes, renderNotesToWav, soundCommands } from "../sound/playback";
import { accentButtonStyle, buttonStyle, escapeHtml, fieldStyle, inBox, openModal } from "./dialogs";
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
  const frame = openModal(
    `<div style="font-weight:bold;font-size:14px">🎧 Sadhakam — swara ear-trainer</div>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 8px">Hear Sa, then a mystery swara — pick which svarasthanam it is. Missed swaras come back more often.</div>` +
      `<div style="display:flex;gap:6px;align-items:center;font-size:12px">speed <span style="color:var(--muted)">fast</span>` +
      `<input id="sd-speed" type="range" min="0.9" max="3" step="0.1" value="1.8"><span style="color:var(--muted)">slow</span></div>` +
      `<div style="display:flex;gap:6px;align-items:center;margin-top:8px;flex-wrap:wrap">` +
      `<select id="sd-level" style="${fieldStyle}">${sadhakamLevels.map(([name], i) => `<option value="${i}">${escapeHtml(name)}</option>`).join("")}</select>` +
      `<span id="sd-raga-slot" style="display:flex;flex:1"></span>` +
      `<label style="font-size:12px"><input id="sd-drone" type="checkbox" checked> Sa drone</label>` +
      `<span id="sd-score" style="font-size:12px;font-weight:600">0 / 0</span></div>` +
      `<div style="display:flex;gap:6px;margin-top:10px"><button id="sd-play" style="${accentButtonStyle}">🔊 Play</button>` +
      `<button id="sd-walk" style="${buttonStyle}" title="Hear the mystery swara step down the scale to Sa — the classic way to place a note">🪜 Walk to Sa</button>` +
      `<button id="sd-next" style="${buttonStyle}">↻ New swara</button></div>` +
      `<div id="sd-choices" style="display:flex;flex-wrap:wrap;gap:5px;margin-top:10px"></div>` +
      `<div id="sd-feedback" style="font-size:13px;min-height:20px;margin-top:8px"></div>` +
      `<div style="display:flex;justify-content:flex-end;margin-top:10px"><button id="sd-close" style="${buttonStyle}">Close</button></div>`,
  );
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
    const verdict = document.createElement("span");
    verdict.style.color = right ? GREEN : RED;
    verdict.textContent = right ? `✓ Correct — ${PLAIN_SWARAS[state.current]}` : `✗ It was ${PLAIN_SWARAS[state.current]}`;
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
        const button = document.createElement("button");
        button.className = "sd-c";
        button.dataset.s = String(semi);
        button.style.cssText = `${buttonStyle};min-width:3em`;
        button.textContent = PLAIN_SWARAS[semi]!;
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
