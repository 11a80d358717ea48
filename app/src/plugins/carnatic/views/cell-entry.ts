// The cell grid: fills one avartana of a tala swara by swara, with bars at the anga boundaries,
// and inserts it as a line at the caret. A floating panel: the editor stays usable beside it.
import { normKey, talaByKey } from "../data/lookup";
import { talaAngaCounts } from "../data/talas";
import { hostApi } from "../host";
import { currentSettings } from "../settings";
import { barPositions, cellCount, cellGridLine, octaveMark, paletteSwaras } from "../notation/entry";
import { accentButtonStyle, buttonStyle, escapeHtml, fieldStyle, inBox, openFloatingPanel, talaNameList } from "./dialogs";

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
  const talaOptions = talaNameList()
    .map((n) => `<option${normKey(n) === talaKey ? " selected" : ""}>${escapeHtml(n)}</option>`)
    .join("");
  const small = `${buttonStyle};min-width:2.6em`;
  const frame = openFloatingPanel(
    `<div style="display:flex;align-items:center;justify-content:space-between"><b style="font-size:13px">⌗ Cell entry</b><button id="ce-close" style="${buttonStyle}">Close</button></div>` +
      `<div style="font-size:11px;color:var(--muted);margin:4px 0 8px">Click a swara or type S R G M P D N — it fills the active cell and moves on. Bars fall on anga boundaries.</div>` +
      `<div style="display:flex;align-items:center;gap:6px;font-size:12px">Tala <select id="ce-tala" style="${fieldStyle}"><option value="">(free)</option>${talaOptions}</select>` +
      `<input id="ce-count" type="number" min="1" max="64" value="8" title="cells (free tala)" style="${fieldStyle};width:56px"></div>` +
      `<div id="ce-grid" tabindex="0" style="display:flex;flex-wrap:wrap;gap:4px;padding:6px;border:1px solid var(--border);border-radius:8px;min-height:34px;margin:8px 0"></div>` +
      `<div style="display:flex;align-items:center;gap:4px;font-size:12px">Octave ${OCTAVES.map(([o, label]) => `<button class="ce-oct" data-o="${o}" style="${buttonStyle}">${label}</button>`).join("")}</div>` +
      `<div style="display:flex;flex-wrap:wrap;gap:4px;margin:8px 0">${paletteSwaras.map((s) => `<button class="ce-sw" data-s="${s}" style="${small}">${s}</button>`).join("")}</div>` +
      `<div style="display:flex;gap:4px"><button id="ce-hold" style="${buttonStyle}">, hold</button><button id="ce-bs" style="${buttonStyle}">⌫ back</button><button id="ce-clr" style="${buttonStyle}">clear</button></div>` +
      `<button id="ce-insert" style="${accentButtonStyle};width:100%;margin-top:10px">Insert avartana at cursor</button>`,
  );
  const box = frame.box;
  const get = <T extends HTMLElement = HTMLElement>(id: string) => inBox<T>(box, id)!;
  const grid = get("ce-grid");
  const talaSelect = get<HTMLSelectElement>("ce-tala");
  const count = get<HTMLInputElement>("ce-count");

  const redraw = () => {
    const bars = barPositions(state.angas);
    const parts: HTMLElement[] = [];
    state.cells.forEach((text, i) => {
      if (i > 0 && bars.has(i)) {
        const bar = document.createElement("span");
        bar.style.cssText = "width:1px;align-self:stretch;background:var(--muted);margin:0 2px";
        parts.push(bar);
      }
      const cell = document.createElement("button");
      cell.className = "ce-cell";
      cell.textContent = text || "·";
      const active = i === state.active;
      cell.style.cssText =
        `min-width:2.6em;padding:5px 4px;border-radius:6px;font:13px var(--mono);` +
        `border:1px solid ${active ? "var(--accent)" : "var(--border)"};` +
        `background:${active ? "color-mix(in srgb, var(--accent) 14%, transparent)" : "var(--surface)"};color:${text ? "var(--fg)" : "var(--muted)"}`;
      cell.addEventListener("click", () => {
        state.active = i;
        redraw();
        grid.focus();
      });
      parts.push(cell);
    });
    grid.replaceChildren(...parts);
    for (const b of box.querySelectorAll<HTMLElement>(".ce-oct")) b.style.borderColor = Number(b.dataset.o) === state.octave ? "var(--accent)" : "var(--border)";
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
