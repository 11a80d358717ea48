// The cell grid: fills one avartana of a tala swara by swara, with bars at the anga boundaries,
// and inserts it as a line at the caret. A floating panel: the editor stays usable beside it.
import { elt } from "../../../ui/dom";
import { normKey, talaByKey } from "../data/lookup";
import { talaAngaCounts } from "../data/talas";
import { hostApi } from "../host";
import { currentSettings } from "../settings";
import { barPositions, cellCount, cellGridLine, octaveMark, paletteSwaras } from "../notation/entry";
import { dialogButton, dialogField, inBox, openFloatingPanel, optionList, talaNameList } from "./dialogs";

const OCTAVES = [
  [-1, "Mandra"],
  [0, "Madhya"],
  [1, "Tara"],
] as const;

export function openCellEntry(): void {
  const api = hostApi;
  if (!api) return;
  const state = {
    tala: String(currentSettings.defaultTala || "Adi"),
    angas: [] as number[],
    cells: [] as string[],
    active: 0,
    octave: 0,
  };
  const talaKey = normKey(state.tala);
  const talaChoice = talaNameList().find((n) => normKey(n) === talaKey);
  const frame = openFloatingPanel([
    elt("div", "ce-head", elt("b", "ce-title", "⌗ Cell entry"), dialogButton("Close", { id: "ce-close" })),
    elt("div", "ce-lead", "Click a swara or type S R G M P D N — it fills the active cell and moves on. Bars fall on anga boundaries."),
    elt(
      "div",
      "ce-line",
      "Tala ",
      dialogField("select", { id: "ce-tala" }, ...optionList([["", "(free)"], ...talaNameList()], talaChoice ?? "")),
      dialogField("input", { id: "ce-count", type: "number", min: "1", max: "64", value: "8", title: "cells (free tala)", class: "ce-count" }),
    ),
    elt("div", { id: "ce-grid", tabindex: "0", class: "ce-grid" }),
    elt("div", "ce-octaves", "Octave ", ...OCTAVES.map(([o, label]) => dialogButton(label, { class: "ce-oct", "data-o": String(o) }))),
    elt("div", "ce-swaras", ...paletteSwaras.map((s) => dialogButton(s, { class: "ce-sw", "data-s": s }))),
    elt("div", "ce-edits", dialogButton(", hold", { id: "ce-hold" }), dialogButton("⌫ back", { id: "ce-bs" }), dialogButton("clear", { id: "ce-clr" })),
    dialogButton("Insert avartana at cursor", { id: "ce-insert", class: "ce-insert" }, true),
  ]);
  const box = frame.box;
  const get = <T extends HTMLElement = HTMLElement>(id: string) => inBox<T>(box, id)!;
  const grid = get("ce-grid");
  const talaSelect = get<HTMLSelectElement>("ce-tala");
  const count = get<HTMLInputElement>("ce-count");

  const redraw = () => {
    const bars = barPositions(state.angas);
    const parts: HTMLElement[] = [];
    state.cells.forEach((text, i) => {
      if (i > 0 && bars.has(i)) parts.push(elt("span", "ce-bar"));
      const cell = elt("button", "ce-cell", text || "·");
      cell.classList.toggle("ce-active", i === state.active);
      cell.classList.toggle("ce-empty", !text);
      cell.addEventListener("click", () => {
        state.active = i;
        redraw();
        grid.focus();
      });
      parts.push(cell);
    });
    grid.replaceChildren(...parts);
    for (const b of box.querySelectorAll<HTMLElement>(".ce-oct")) b.classList.toggle("cn-chosen", Number(b.dataset.o) === state.octave);
  };
  const clear = () => {
    state.cells = state.cells.map(() => "");
    state.active = 0;
    redraw();
  };
  const reset = () => {
    state.angas = talaAngaCounts(talaByKey.get(normKey(state.tala)));
    const total = state.angas.reduce((a, b) => a + b, 0);
    state.cells = Array<string>(total > 0 ? total : cellCount(count.value)).fill("");
    clear();
  };
  const fill = (value: string) => {
    state.cells[state.active] = value;
    if (state.active < state.cells.length - 1) state.active++;
    redraw();
  };
  const back = () => {
    if (state.cells[state.active]) state.cells[state.active] = "";
    else if (state.active > 0) state.cells[--state.active] = "";
    redraw();
  };
  const insert = () => {
    api.insertAtCursor(`${cellGridLine(state.cells, state.angas)}\n`);
    api.setStatus("inserted avartana — grid cleared");
    clear();
  };

  // A default tala the table does not know shows as "(free)" but keeps its name until changed.
  count.disabled = state.tala !== "";
  reset();
  talaSelect.addEventListener("change", () => {
    state.tala = talaSelect.value;
    count.disabled = state.tala !== "";
    reset();
    grid.focus();
  });
  count.addEventListener("change", () => {
    if (!state.tala) reset();
  });
  for (const b of box.querySelectorAll<HTMLElement>(".ce-sw")) {
    b.addEventListener("click", () => {
      fill(`${b.dataset.s}${octaveMark(state.octave)}`);
      grid.focus();
    });
  }
  for (const b of box.querySelectorAll<HTMLElement>(".ce-oct")) {
    b.addEventListener("click", () => {
      state.octave = Number(b.dataset.o);
      redraw();
      grid.focus();
    });
  }
  get("ce-hold").addEventListener("click", () => {
    fill(",");
    grid.focus();
  });
  get("ce-bs").addEventListener("click", back);
  get("ce-clr").addEventListener("click", clear);
  get("ce-insert").addEventListener("click", insert);
  get("ce-close").addEventListener("click", frame.close);
  grid.addEventListener("keydown", (event) => {
    const key = event.key;
    if (/^[srgmpdn]$/i.test(key)) fill(key.toUpperCase());
    else if (key === ",") fill(",");
    else if (key === "ArrowRight") (state.active = Math.min(state.cells.length - 1, state.active + 1)), redraw();
    else if (key === "ArrowLeft") (state.active = Math.max(0, state.active - 1)), redraw();
    else if (key === "Backspace") back();
    else if (key === "Enter") insert();
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
}
