// Varisai practice: the beginner exercise sets in the scale of any raga, inserted as a block.
import { elt } from "../../../ui/dom";
import { normKey } from "../data/lookup";
import { ragaScaleList } from "../data/scale-list";
import { hostApi } from "../host";
import { varisaiBlock, varisaiNotation, varisaiScale, type VarisaiSets } from "../notation/varisai";
import { dialogButton, dialogField, inBox, openModal, toolHeading } from "./dialogs";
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
  const sets = SETS.map(([key, caption]) => {
    const box = elt("input", { type: "checkbox", class: "vr-set", "data-key": key });
    box.checked = true;
    return elt("label", "", box, ` ${caption}`);
  });
  const frame = openModal([
    ...toolHeading("🎼 Varisai practice — any scale", "Trained on one scale? Generate the same exercise sets in a different raga — inserted as notation you can ▶ Play and score in the practice room."),
    elt(
      "div",
      "vr-line",
      elt("span", { id: "vr-raga-slot", class: "vr-slot" }),
      dialogField("input", { id: "vr-tempo", type: "number", min: "40", max: "200", value: "72", title: "tempo (bpm)", class: "vr-tempo" }),
    ),
    elt("div", "vr-sets", ...sets),
    elt("div", "cn-toolbar", dialogButton("⤵ Insert at cursor", { id: "vr-ins" }, true), elt("span", "cn-fill"), dialogButton("Close", { id: "vr-close" })),
  ]);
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
