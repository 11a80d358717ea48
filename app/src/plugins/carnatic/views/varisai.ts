// Varisai practice: the beginner exercise sets in the scale of any raga, inserted as a block.
import { normKey } from "../data/lookup";
import { ragaScaleList } from "../data/scale-list";
import { hostApi } from "../host";
import { varisaiBlock, varisaiNotation, varisaiScale, type VarisaiSets } from "../notation/varisai";
import { accentButtonStyle, buttonStyle, fieldStyle, inBox, openModal } from "./dialogs";
import { insertBlock } from "./editor-insert";
import { scaleSearchBox } from "./scale-search";

const SETS: readonly (readonly [key: keyof VarisaiSets, caption: string])[] = [
  ["sarali", "Sarali"],
  ["janta", "Janta"],
  ["zig", "Zigzag"],
  ["alankara", "Alankara"],
];

export function openVarisaiPractice(): void {
  const api = hostApi;
  if (!api) return;
  const entries = ragaScaleList().filter((s) => varisaiScale(s.raga) !== null);
  if (entries.length === 0) return;
  let choice = Math.max(0, entries.findIndex((s) => normKey(s.name) === "mayamalavagowla"));
  const frame = openModal(
    `<div style="font-weight:bold;font-size:14px">🎼 Varisai practice — any scale</div>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 8px">Trained on one scale? Generate the same exercise sets in a different raga — inserted as notation you can ▶ Play and score in the practice room.</div>` +
      `<div style="display:flex;gap:6px;align-items:center"><span id="vr-raga-slot" style="display:flex;flex:1"></span>` +
      `<input id="vr-tempo" type="number" min="40" max="200" value="72" title="tempo (bpm)" style="${fieldStyle};width:5em"></div>` +
      `<div style="display:flex;gap:12px;margin-top:10px;font-size:12px">` +
      SETS.map(([key, caption]) => `<label><input type="checkbox" class="vr-set" data-key="${key}" checked> ${caption}</label>`).join("") +
      `</div><div style="display:flex;gap:8px;margin-top:12px"><button id="vr-ins" style="${accentButtonStyle}">⤵ Insert at cursor</button>` +
      `<span style="flex:1"></span><button id="vr-close" style="${buttonStyle}">Close</button></div>`,
  );
  inBox(frame.box, "vr-raga-slot")!.append(
    scaleSearchBox(entries, "search a raga…", entries[choice]!.name, (index) => {
      if (index !== null) choice = index;
    }),
  );
  inBox(frame.box, "vr-ins")!.addEventListener("click", () => {
    const tempo = Number.parseInt(inBox<HTMLInputElement>(frame.box, "vr-tempo")!.value, 10);
    const sets = Object.fromEntries(
      [...frame.box.querySelectorAll<HTMLInputElement>(".vr-set")].map((box) => [box.dataset.key!, box.checked]),
    ) as unknown as VarisaiSets;
    const entry = entries[choice]!;
    const text = varisaiNotation(entry.raga, sets);
    if (!text) {
      api.setStatus("this raga has no usable scale data");
      return;
    }
    insertBlock(varisaiBlock(entry.name, Number.isNaN(tempo) ? 72 : tempo, text));
    api.setStatus(`inserted varisai set in ${entry.name}`);
    frame.close();
  });
  inBox(frame.box, "vr-close")!.addEventListener("click", frame.close);
}
