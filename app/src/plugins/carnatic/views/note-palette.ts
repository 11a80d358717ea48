// The note palette: buttons that type swaras, gamakas, holds and bars at the caret, so a swara
// line can be built without typing. A floating panel beside the editor.
import { elt } from "../../../ui/dom";
import { gamakaTable } from "../data/ornaments";
import { hostApi } from "../host";
import { octaveMark, paletteSwaras } from "../notation/entry";
import { code, dialogButton, inBox, openFloatingPanel, rich } from "./dialogs";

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
  const tool = (label: string, text: string) => dialogButton(label, { class: "pl-t", "data-t": text });
  const frame = openFloatingPanel([
    elt("b", "cn-heading", "🎹 Note palette"),
    elt("div", "cn-lead", ...rich`Click to build a swara line at the cursor — no typing. Put the cursor inside a ${code("```carnatic")} block.`),
    elt("div", "pl-row pl-octaves", "Octave: ", ...OCTAVES.map(([o, label]) => dialogButton(label, { class: "pl-oct", "data-o": String(o) }))),
    elt("div", "pl-row", ...paletteSwaras.map((s) => dialogButton(s, { class: "pl-sw", "data-s": s }))),
    elt("div", "pl-note", "gamakas (attach to last swara):"),
    elt("div", "pl-row", ...Object.entries(gamakaTable).map(([symbol, g]) => dialogButton(symbol, { class: "pl-g", "data-s": symbol, title: g.name }))),
    elt("div", "pl-row", tool(", hold", " ,"), tool("| bar", " |"), tool("‖ end", " ||"), tool("↵ line", "\n")),
    elt("div", "pl-foot", dialogButton("⌫ Undo", { id: "pl-undo" }), dialogButton("Close", { id: "pl-close" })),
  ]);
  const box = frame.box;
  const insert = (text: string) => {
    api.insertAtCursor(text);
    inserted++;
  };
  const markOctave = () => {
    for (const b of box.querySelectorAll<HTMLElement>(".pl-oct")) b.classList.toggle("cn-chosen", Number(b.dataset.o) === octave);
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
