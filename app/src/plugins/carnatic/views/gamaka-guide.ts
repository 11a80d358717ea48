// The gamaka guide: the five ornament symbols with their names, and a demonstration of each on G3
// with the current instrument.
import { elt } from "../../../ui/dom";
import { gamakaTable } from "../data/ornaments";
import { hostApi } from "../host";
import { currentSettings } from "../settings";
import { leadInSeconds, markAudioBusy } from "../sound/leadin";
import { playWavBytes, renderNotesToWav, soundCommands } from "../sound/playback";
import { code, dialogButton, openModal, rich, toolHeading } from "./dialogs";

export async function playGamakaDemo(symbol: string, seconds: number, sa: number): Promise<void> {
  const lead = leadInSeconds();
  markAudioBusy(lead + seconds + 0.8);
  const wav = await renderNotesToWav([{ freq: sa * 2 ** (4 / 12), at: lead, dur: seconds, gamaka: symbol }], lead + seconds + 0.4);
  if (wav) await playWavBytes(wav);
}

function gamakaRow(symbol: string, name: string, desc: string, play: HTMLButtonElement): HTMLElement {
  return elt(
    "div",
    "gg-row",
    elt("span", "gg-symbol", symbol),
    elt("span", "cn-fill", elt("b", "", name), " ", elt("span", "gg-example", `G${symbol}`), elt("div", "gg-desc", desc)),
    play,
  );
}

export function openGamakaGuide(): void {
  if (!hostApi) return;
  const sa = Number(currentSettings.defaultSa) || 261.63;
  const speed = elt("input", { id: "gg-speed", type: "range", min: "0.8", max: "3", step: "0.1", value: "1.7" });
  const rows = Object.entries(gamakaTable).map(([symbol, g]) => {
    const play = dialogButton("▶", { class: "gg-d", "data-s": symbol });
    play.addEventListener("click", () => {
      const seconds = Number.parseFloat(speed.value);
      void playGamakaDemo(symbol, Number.isFinite(seconds) ? seconds : 1.7, sa);
    });
    return gamakaRow(symbol, g.name, g.desc, play);
  });
  const close = dialogButton("Close", { id: "gg-close" });
  const frame = openModal([
    ...toolHeading("📖 Gamaka guide", ...rich`Append a symbol to a swara to ornament it — e.g. ${code("G~")}, ${code("P^")}, ${code("M/")}. Playback renders each with its own pitch envelope.`),
    elt("div", "gg-speed", "demo speed ", elt("span", "", "fast"), speed, elt("span", "", "slow")),
    ...rows,
    elt("div", "gg-foot", "Stylised synthesis (approximate cents/shapes) — an aid, not a substitute for a guru."),
    elt("div", "cn-foot", close),
  ]);
  close.addEventListener("click", () => {
    soundCommands.stop().catch(() => undefined);
    frame.close();
  });
}
