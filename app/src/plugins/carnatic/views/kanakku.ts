// The kanakku workbench: every mora, expanding series or 3/4/5 partition that lands a tala cycle
// (or two) on sam after an eduppu, each insertable as playable "Ko:" lines.
import { elt } from "../../../ui/dom";
import { hostApi } from "../host";
import { formatKonnakkolLines } from "../sound/rhythm";
import { aksharaCount, kanakkuBlock, kanakkuEmptyMessages, kanakkuEntries, rhythmTalaChoices, type KanakkuMode } from "../sound/konnakkol-drills";
import { code, dialogButton, dialogField, inBox, openModal, optionList, rich, toolHeading } from "./dialogs";
import { insertBlock } from "./editor-insert";

const GATIS = [3, 4, 5, 6, 7, 9];

export function openKanakkuWorkbench(): void {
  const api = hostApi;
  if (!api) return;
  const talas = rhythmTalaChoices();
  const close = dialogButton("Close", { id: "kk-close" });
  const frame = openModal([
    ...toolHeading("🧮 Kanakku workbench", ...rich`The arithmetic of landing on sam: pick tala · gati · eduppu, and every valid mora (statement×3 + equal gaps), expanding series and partition fill is enumerated — insert any as playable ${code("Ko:")} lines.`),
    elt(
      "div",
      "kn-choices",
      dialogField("select", { id: "kk-tala" }, ...optionList(talas.map((t, i) => [i, t.name] as const), String(Math.max(0, talas.findIndex((t) => t.key === "adi"))))),
      dialogField("select", { id: "kk-gati", title: "gati / nadai" }, ...optionList(GATIS.map((g) => [g, `gati ${g}`] as const), "4")),
      dialogField("select", { id: "kk-cycles", title: "avartanas to fill" }, ...optionList([["1", "1 cycle"], ["2", "2 cycles"]])),
      elt(
        "label",
        "kn-eduppu",
        "eduppu ",
        dialogField("input", { id: "kk-eduppu", type: "number", min: "0", max: "16", value: "0", title: "start offset in pulses (rests before the first sollu)" }),
      ),
      dialogField("select", { id: "kk-mode" }, ...optionList([["mora", "Moras"], ["series", "Expanding series"], ["partition", "Partitions"]])),
    ),
    elt("div", { id: "kk-info", class: "kn-info" }),
    elt("div", { id: "kk-list", class: "kn-list" }),
    elt("div", "cn-foot", close),
  ]);
  const get = <T extends HTMLElement = HTMLSelectElement>(id: string) => inBox<T>(frame.box, id)!;
  const list = get<HTMLElement>("kk-list");

  const refresh = () => {
    const tala = talas[Number(get("kk-tala").value)] ?? talas[0]!;
    const gati = Number(get("kk-gati").value);
    const cycles = Number(get("kk-cycles").value);
    const eduppu = Math.max(0, Number.parseInt(get<HTMLInputElement>("kk-eduppu").value, 10) || 0);
    const mode = get("kk-mode").value as KanakkuMode;
    const aksharas = aksharaCount(tala.angas);
    const pulses = aksharas * gati * cycles;
    const fill = pulses - eduppu;
    get<HTMLElement>("kk-info").textContent =
      `${tala.name} = ${aksharas} aksharas × gati ${gati} × ${cycles} = ${pulses} pulses` + (eduppu ? ` − eduppu ${eduppu} = ${fill} to fill` : "");
    const entries = kanakkuEntries(mode, fill, eduppu);
    if (entries.length === 0) {
      list.replaceChildren(elt("div", "kn-empty", kanakkuEmptyMessages[mode]));
      return;
    }
    list.replaceChildren(
      ...entries.map((entry) => {
        const preview = formatKonnakkolLines(entry.sollus, tala.angas, gati).split("\n")[0]!.replace(/^Ko: /, "");
        const insert = dialogButton("⤵ Insert");
        insert.addEventListener("click", () => {
          insertBlock(kanakkuBlock(entry, tala.name, tala.angas, gati, eduppu));
          api.setStatus(`inserted: ${entry.title}`);
        });
        return elt("div", "kk-card", elt("div", "kn-text", elt("div", "kn-title", entry.title), elt("div", "kn-preview", preview)), insert);
      }),
    );
  };
  for (const id of ["kk-tala", "kk-gati", "kk-cycles", "kk-eduppu", "kk-mode"]) get(id).addEventListener("change", refresh);
  close.addEventListener("click", frame.close);
  refresh();
}
