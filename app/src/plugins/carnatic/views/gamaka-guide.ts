// The gamaka guide: the five ornament symbols with their names, and a demonstration of each on G3
// with the current instrument.
import { gamakaTable } from "../data/ornaments";
import { hostApi } from "../host";
import { currentSettings } from "../settings";
import { leadInSeconds, markAudioBusy } from "../sound/leadin";
import { playWavBytes, renderNotesToWav, soundCommands } from "../sound/playback";
import { buttonStyle, escapeHtml, inBox, openModal } from "./dialogs";

export async function playGamakaDemo(symbol: string, seconds: number, sa: number): Promise<void> {
  const lead = leadInSeconds();
  markAudioBusy(lead + seconds + 0.8);
  const wav = await renderNotesToWav([{ freq: sa * 2 ** (4 / 12), at: lead, dur: seconds, gamaka: symbol }], lead + seconds + 0.4);
  if (wav) await playWavBytes(wav);
}

export function openGamakaGuide(): void {
  if (!hostApi) return;
  const sa = Number(currentSettings.defaultSa) || 261.63;
  const code = (t: string) => `<code>${t}</code>`;
  const rows = Object.entries(gamakaTable)
    .map(
      ([symbol, g]) =>
        `<div style="display:flex;align-items:center;gap:10px;padding:6px 0;border-top:1px solid var(--border)">` +
        `<span style="font:22px var(--mono);min-width:1.4em;text-align:center">${escapeHtml(symbol)}</span>` +
        `<span style="flex:1"><b>${escapeHtml(g.name)}</b> <span style="font-family:var(--mono);color:var(--muted)">G${escapeHtml(symbol)}</span>` +
        `<div style="font-size:12px;color:var(--muted)">${escapeHtml(g.desc)}</div></span>` +
        `<button class="gg-d" data-s="${escapeHtml(symbol)}" style="${buttonStyle}">▶</button></div>`,
    )
    .join("");
  const frame = openModal(
    `<div style="font-weight:bold;font-size:14px">📖 Gamaka guide</div>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 8px">Append a symbol to a swara to ornament it — e.g. ${code("G~")}, ${code("P^")}, ${code("M/")}. Playback renders each with its own pitch envelope.</div>` +
      `<div style="display:flex;align-items:center;gap:6px;font-size:12px;margin-bottom:6px">demo speed <span>fast</span><input id="gg-speed" type="range" min="0.8" max="3" step="0.1" value="1.7"><span>slow</span></div>` +
      rows +
      `<div style="font-size:11px;color:var(--muted);margin-top:8px">Stylised synthesis (approximate cents/shapes) — an aid, not a substitute for a guru.</div>` +
      `<div style="display:flex;justify-content:flex-end;margin-top:12px"><button id="gg-close" style="${buttonStyle}">Close</button></div>`,
  );
  const speed = inBox<HTMLInputElement>(frame.box, "gg-speed")!;
  for (const button of frame.box.querySelectorAll<HTMLElement>(".gg-d")) {
    button.addEventListener("click", () => {
      const seconds = Number.parseFloat(speed.value);
      void playGamakaDemo(button.dataset.s!, Number.isFinite(seconds) ? seconds : 1.7, sa);
    });
  }
  inBox(frame.box, "gg-close")!.addEventListener("click", () => {
    soundCommands.stop().catch(() => undefined);
    frame.close();
  });
}
