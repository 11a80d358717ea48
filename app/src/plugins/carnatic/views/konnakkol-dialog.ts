// The konnakkol dialog: a "Ko:" line of one jathi (or a blank one) into the note.
import { jathiTable } from "../data/ornaments";
import { hostApi } from "../host";
import { jathiLine, jathiNames } from "../sound/konnakkol-drills";
import { buttonStyle, inBox, openModal } from "./dialogs";
import { insertNotation } from "./editor-insert";

export function openKonnakkolDialog(): void {
  const api = hostApi;
  if (!api) return;
  const jathis = jathiNames
    .map(([n, name]) => `<button class="kk-j" data-n="${n}" style="${buttonStyle}">${name} (${n}): ${(jathiTable[n] ?? []).join(" ")}</button>`)
    .join("");
  const frame = openModal(
    `<div style="font-weight:bold;font-size:14px">🥁 Konnakkol / percussion</div>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 10px">Adds a <code>Ko:</code> solkattu line. Inside a <code>\`\`\`carnatic</code> block it inserts the line under your swaras; elsewhere it inserts a complete playable block. <code>T5</code> / <code>K4</code> shortcuts expand inline (e.g. <code>Ko: T5 | T5 ||</code>).</div>` +
      `<div style="display:flex;flex-direction:column;gap:6px;align-items:stretch">${jathis}</div>` +
      `<div style="display:flex;gap:8px;margin-top:12px"><button id="kk-blank" style="${buttonStyle}">Insert blank Ko: line</button>` +
      `<span style="flex:1"></span><button id="kk-close" style="${buttonStyle}">Close</button></div>`,
  );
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
