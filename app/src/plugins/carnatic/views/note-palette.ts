// The note palette: buttons that type swaras, gamakas, holds and bars at the caret, so a swara
// line can be built without typing. A floating panel beside the editor.
import { gamakaTable } from "../data/ornaments";
import { hostApi } from "../host";
import { octaveMark, paletteSwaras } from "../notation/entry";
import { buttonStyle, escapeHtml, inBox, openFloatingPanel } from "./dialogs";

const OCTAVES = [
  [-1, "Mandra ."],
  [0, "Madhya"],
  [1, "Tara ˙"],
] as const;

export function openNotePalette(): void {
  const api = hostApi;
  if (!api) return;
  let octave = 0;
  let inserted = 0;
  const row = "display:flex;flex-wrap:wrap;gap:4px;margin:6px 0";
  const gamakas = Object.entries(gamakaTable)
    .map(([symbol, g]) => `<button class="pl-g" data-s="${escapeHtml(symbol)}" title="${escapeHtml(g.name)}" style="${buttonStyle}">${escapeHtml(symbol)}</button>`)
    .join("");
  const frame = openFloatingPanel(
    `<b style="font-size:14px">🎹 Note palette</b>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 8px">Click to build a swara line at the cursor — no typing. Put the cursor inside a <code>\`\`\`carnatic</code> block.</div>` +
      `<div style="${row};align-items:center;font-size:12px">Octave: ${OCTAVES.map(([o, label]) => `<button class="pl-oct" data-o="${o}" style="${buttonStyle}">${label}</button>`).join("")}</div>` +
      `<div style="${row}">${paletteSwaras.map((s) => `<button class="pl-sw" data-s="${s}" style="${buttonStyle};min-width:2.8em">${s}</button>`).join("")}</div>` +
      `<div style="font-size:10.5px;color:var(--muted)">gamakas (attach to last swara):</div><div style="${row}">${gamakas}</div>` +
      `<div style="${row}"><button class="pl-t" data-t=" ," style="${buttonStyle}">, hold</button><button class="pl-t" data-t=" |" style="${buttonStyle}">| bar</button>` +
      `<button class="pl-t" data-t=" ||" style="${buttonStyle}">‖ end</button><button class="pl-t" data-t="\n" style="${buttonStyle}">↵ line</button></div>` +
      `<div style="display:flex;justify-content:space-between;margin-top:8px"><button id="pl-undo" style="${buttonStyle}">⌫ Undo</button><button id="pl-close" style="${buttonStyle}">Close</button></div>`,
  );
  const box = frame.box;
  const insert = (text: string) => {
    api.insertAtCursor(text);
    inserted++;
  };
  const markOctave = () => {
    for (const b of box.querySelectorAll<HTMLElement>(".pl-oct")) b.style.borderColor = Number(b.dataset.o) === octave ? "var(--accent)" : "var(--border)";
  };
  markOctave();
  for (const b of box.querySelectorAll<HTMLElement>(".pl-oct")) {
    b.addEventListener("click", () => {
      octave = Number(b.dataset.o);
      markOctave();
    });
  }
  for (const b of box.querySelectorAll<HTMLElement>(".pl-sw")) b.addEventListener("click", () => insert(` ${b.dataset.s}${octaveMark(octave)}`));
  for (const b of box.querySelectorAll<HTMLElement>(".pl-g")) b.addEventListener("click", () => insert(b.dataset.s!));
  for (const b of box.querySelectorAll<HTMLElement>(".pl-t")) b.addEventListener("click", () => insert(b.dataset.t!));
  inBox(box, "pl-undo")!.addEventListener("click", () => {
    if (inserted === 0) return;
    inserted--;
    api.setStatus("use ⌘Z to undo palette inserts");
  });
  inBox(box, "pl-close")!.addEventListener("click", frame.close);
}
