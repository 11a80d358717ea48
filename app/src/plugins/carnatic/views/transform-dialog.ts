// The block's "Transform" tool: a transformed copy of the block, inserted at the caret.
import { elt } from "../../../ui/dom";
import { hostApi } from "../host";
import { serializeNotation } from "../notation/serialize";
import { resnapToRaga, rebarToTala, shiftOctave, srutiChoices } from "../notation/transforms";
import { metaValue, type Score } from "../notation/score";
import { buttonRow, dialogButton, dialogField, inBox, openModal, optionList, ragaNameList, rich, talaNameList } from "./dialogs";
import { insertBlock } from "./editor-insert";

/** A labelled select whose first, empty choice keeps the block's own value. */
const select = (id: string, label: string, ...choices: HTMLOptionElement[]) =>
  elt(
    "label",
    "tf-choice",
    elt("div", "cn-label", label),
    dialogField("select", { id, class: "tf-select" }, elt("option", { value: "", "data-keep": "1" }), ...choices),
  );

/** What the dialog asks for; empty or 0 means keep. */
export interface TransformChoice {
  raga: string;
  tala: string;
  octave: number;
  sruti: string;
}

export function transformScore(score: Score, choice: TransformChoice): Score {
  let result = score;
  if (choice.raga) result = resnapToRaga(result, choice.raga);
  if (choice.octave) result = shiftOctave(result, choice.octave);
  if (choice.tala) result = rebarToTala(result, choice.tala);
  if (choice.sruti) result = { ...result, meta: { ...result.meta, sruti: choice.sruti } };
  return result;
}

export function openTransformDialog(score: Score): void {
  const api = hostApi;
  if (!api) return;
  const octave = elt(
    "label",
    "tf-choice",
    elt("div", "cn-label", "Shift octave"),
    dialogField("select", { id: "tf-oct", class: "tf-select" }, ...optionList([["0", "— none —"], ["1", "up (+1)"], ["-1", "down (\u22121)"]])),
  );
  const frame = openModal([
    elt("div", "cn-heading-sm", "Transform notation"),
    elt("div", "cn-lead", ...rich`Inserts a transformed ${elt("b", "", "copy")} below (original untouched).`),
    select("tf-raga", "Re-snap to raga", ...optionList(ragaNameList())),
    select("tf-tala", "Re-bar to tala", ...optionList(talaNameList())),
    octave,
    select("tf-sruti", "Re-key (Sa / sruti — playback pitch, swaras unchanged)", ...optionList(srutiChoices)),
    buttonRow(dialogButton("Cancel", { id: "tf-cancel" }), dialogButton("Insert copy", { id: "tf-go" }, true)),
  ]);
  const get = <T extends HTMLElement>(id: string) => inBox<T>(frame.box, id)!;
  // The block's own values are note text: set as text, never as markup.
  const keep = (id: string, value: string | null, none: string) => {
    get<HTMLSelectElement>(id).options[0]!.textContent = `— keep ${value ?? none} —`;
  };
  keep("tf-raga", metaValue(score.meta, "raga"), "none");
  keep("tf-tala", metaValue(score.meta, "tala"), "none");
  keep("tf-sruti", metaValue(score.meta, "sruti"), "default");
  get("tf-cancel").addEventListener("click", frame.close);
  get("tf-go").addEventListener("click", () => {
    const copy = transformScore(score, {
      raga: get<HTMLSelectElement>("tf-raga").value,
      tala: get<HTMLSelectElement>("tf-tala").value,
      octave: Number(get<HTMLSelectElement>("tf-oct").value) || 0,
      sruti: get<HTMLSelectElement>("tf-sruti").value,
    });
    insertBlock(serializeNotation(copy));
    api.setStatus("inserted transformed copy");
    frame.close();
  });
}
