// The konnakkol dialog: a "Ko:" line of one jathi (or a blank one) into the note.
import { elt } from "../../../ui/dom";
import { jathiTable } from "../data/ornaments";
import { hostApi } from "../host";
import { jathiLine, jathiNames } from "../sound/konnakkol-drills";
import { code, dialogButton, inBox, openModal, rich } from "./dialogs";
import { insertNotation } from "./editor-insert";

export function openKonnakkolDialog(): void {
  const api = hostApi;
  if (!api) return;
  const jathis = jathiNames.map(([n, name]) =>
    dialogButton(`${name} (${n}): ${(jathiTable[n] ?? []).join(" ")}`, { class: "kk-j", "data-n": String(n) }),
  );
  const frame = openModal([
    elt("div", "cn-heading", "🥁 Konnakkol / percussion"),
    elt(
      "div",
      "cn-lead cn-spaced",
      ...rich`Adds a ${code("Ko:")} solkattu line. Inside a ${code("```carnatic")} block it inserts the line under your swaras; elsewhere it inserts a complete playable block. ${code("T5")} / ${code("K4")} shortcuts expand inline (e.g. ${code("Ko: T5 | T5 ||")}).`,
    ),
    elt("div", "kk-jathis", ...jathis),
    elt("div", "cn-toolbar", dialogButton("Insert blank Ko: line", { id: "kk-blank" }), elt("span", "cn-fill"), dialogButton("Close", { id: "kk-close" })),
  ]);
  for (const button of frame.box.querySelectorAll<HTMLButtonElement>(".kk-j")) {
    button.addEventListener("click", () => {
      insertNotation(jathiLine(Number(button.dataset.n)));
      api.setStatus("inserted konnakkol line");
      frame.close();
    });
  }
  inBox(frame.box, "kk-blank")!.addEventListener("click", () => {
    insertNotation("Ko: ");
    frame.close();
  });
  inBox(frame.box, "kk-close")!.addEventListener("click", frame.close);
}
