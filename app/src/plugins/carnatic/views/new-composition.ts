// The guided composition dialog: a whole scaffold block with celled, barred lines for Pallavi,
// Anupallavi and Charanam in the chosen tala, jaathi and kale.
import { type Child, elt } from "../../../ui/dom";
import { normKey, talaByKey } from "../data/lookup";
import { hostApi } from "../host";
import { compositionAngaCells, compositionText, jaathiChoices } from "../notation/entry";
import { buttonRow, datalistOf, dialogButton, dialogField, dialogTitle, inBox, openModal, optionList, ragaNameList, talaNameList } from "./dialogs";
import { insertBlock } from "./editor-insert";

const formRow = (label: string, ...control: Child[]) => elt("label", "", elt("span", "cn-muted", label), ...control);

function compositionForm(): HTMLElement[] {
  const lyrics = elt("input", { id: "nc-lyr", type: "checkbox" });
  lyrics.checked = true;
  return [
    dialogTitle("✍ New composition"),
    elt(
      "div",
      "nc-form",
      formRow("Title", dialogField("input", { id: "nc-title", placeholder: "e.g. Vatapi Ganapatim" })),
      formRow("Composer", dialogField("input", { id: "nc-composer", placeholder: "e.g. Muthuswami Dikshitar" })),
      formRow("Raga", dialogField("input", { id: "nc-raga", list: "nc-ragas", placeholder: "e.g. Hamsadhwani" }), datalistOf("nc-ragas", ragaNameList())),
      formRow("Tala", dialogField("input", { id: "nc-tala", list: "nc-talas", value: "Adi", placeholder: "e.g. Adi" }), datalistOf("nc-talas", talaNameList())),
      formRow("Jaathi (laghu)", dialogField("select", { id: "nc-jaathi" }, ...optionList(jaathiChoices, "4"))),
      formRow("Kale", dialogField("select", { id: "nc-kale" }, ...optionList([["1", "1 (single)"], ["2", "2 (double)"]]))),
      formRow("Avarthas / line", dialogField("select", { id: "nc-av" }, ...optionList(["1", "2"]))),
      formRow("Lyrics line", elt("span", "", lyrics, " include Sa: row")),
    ),
    elt(
      "div",
      "nc-hint",
      "Generates a celled grid (bars at anga boundaries) with Pallavi/Anupallavi/Charanam — fill the ",
      elt("code", "", ","),
      " cells with swaras.",
    ),
    buttonRow(dialogButton("Cancel", { id: "nc-cancel" }), dialogButton("Insert grid", { id: "nc-go" }, true)),
  ];
}

export function openNewComposition(): void {
  const api = hostApi;
  if (!api) return;
  const frame = openModal(compositionForm());
  const value = (id: string) => (inBox<HTMLInputElement>(frame.box, id)!.value ?? "").trim();
  const whole = (id: string, fallback: number) => Number.parseInt(value(id), 10) || fallback;
  inBox(frame.box, "nc-cancel")!.addEventListener("click", frame.close);
  inBox(frame.box, "nc-go")!.addEventListener("click", () => {
    const tala = value("nc-tala") || "Adi";
    const jaathi = whole("nc-jaathi", 4);
    const cells = compositionAngaCells(talaByKey.get(normKey(tala)), jaathi, whole("nc-kale", 1));
    const text = compositionText(
      {
        title: value("nc-title"),
        composer: value("nc-composer"),
        raga: value("nc-raga"),
        tala,
        jaathi,
        avartanas: whole("nc-av", 1),
        lyrics: inBox<HTMLInputElement>(frame.box, "nc-lyr")!.checked,
      },
      cells,
    );
    insertBlock(text);
    api.setStatus(`inserted ${tala} grid (${cells.reduce((a, b) => a + b, 0)} aksharas/avartana)`);
    frame.close();
  });
}
