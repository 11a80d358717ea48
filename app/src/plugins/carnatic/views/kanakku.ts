// The kanakku workbench: every mora, expanding series or 3/4/5 partition that lands a tala cycle
// (or two) on sam after an eduppu, each insertable as playable "Ko:" lines.
import { hostApi } from "../host";
import { formatKonnakkolLines } from "../sound/rhythm";
import { aksharaCount, kanakkuBlock, kanakkuEmptyMessages, kanakkuEntries, rhythmTalaChoices, type KanakkuMode } from "../sound/konnakkol-drills";
import { buttonStyle, escapeHtml, fieldStyle, inBox, openModal } from "./dialogs";
import { insertBlock } from "./editor-insert";

const GATIS = [3, 4, 5, 6, 7, 9];

export function openKanakkuWorkbench(): void {
  const api = hostApi;
  if (!api) return;
  const talas = rhythmTalaChoices();
  const talaOptions = talas.map((t, i) => `<option value="${i}"${t.key === "adi" ? " selected" : ""}>${escapeHtml(t.name)}</option>`).join("");
  const frame = openModal(
    `<div style="font-weight:bold;font-size:14px">🧮 Kanakku workbench</div>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 8px">The arithmetic of landing on sam: pick tala · gati · eduppu, and every valid mora (statement×3 + equal gaps), expanding series and partition fill is enumerated — insert any as playable <code>Ko:</code> lines.</div>` +
      `<div style="display:flex;flex-wrap:wrap;gap:6px;align-items:center">` +
      `<select id="kk-tala" style="${fieldStyle}">${talaOptions}</select>` +
      `<select id="kk-gati" style="${fieldStyle}" title="gati / nadai">${GATIS.map((g) => `<option value="${g}"${g === 4 ? " selected" : ""}>gati ${g}</option>`).join("")}</select>` +
      `<select id="kk-cycles" style="${fieldStyle}" title="avartanas to fill"><option value="1">1 cycle</option><option value="2">2 cycles</option></select>` +
      `<label style="font-size:12px">eduppu <input id="kk-eduppu" type="number" min="0" max="16" value="0" style="${fieldStyle};width:4em" title="start offset in pulses (rests before the first sollu)"></label>` +
      `<select id="kk-mode" style="${fieldStyle}"><option value="mora">Moras</option><option value="series">Expanding series</option><option value="partition">Partitions</option></select></div>` +
      `<div id="kk-info" style="font-size:12px;color:var(--muted);margin:8px 0"></div>` +
      `<div id="kk-list" style="max-height:260px;overflow:auto;display:flex;flex-direction:column;gap:6px"></div>` +
      `<div style="display:flex;justify-content:flex-end;margin-top:12px"><button id="kk-close" style="${buttonStyle}">Close</button></div>`,
  );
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
      const empty = document.createElement("div");
      empty.style.cssText = "font-size:12px;color:var(--muted)";
      empty.textContent = kanakkuEmptyMessages[mode];
      list.replaceChildren(empty);
      return;
    }
    list.replaceChildren(
      ...entries.map((entry) => {
        const card = document.createElement("div");
        card.className = "kk-card";
        card.style.cssText = "border:1px solid var(--border);border-radius:8px;padding:7px 10px;display:flex;gap:8px;align-items:center";
        const text = document.createElement("div");
        text.style.cssText = "flex:1;min-width:0";
        const title = document.createElement("div");
        title.style.cssText = "font-size:12px;font-weight:600";
        title.textContent = entry.title;
        const preview = document.createElement("div");
        preview.style.cssText = "font-size:10.5px;color:var(--muted);font-family:var(--mono);white-space:nowrap;overflow:hidden;text-overflow:ellipsis";
        preview.textContent = formatKonnakkolLines(entry.sollus, tala.angas, gati).split("\n")[0]!.replace(/^Ko: /, "");
        text.append(title, preview);
        const insert = document.createElement("button");
        insert.style.cssText = buttonStyle;
        insert.textContent = "⤵ Insert";
        insert.addEventListener("click", () => {
          insertBlock(kanakkuBlock(entry, tala.name, tala.angas, gati, eduppu));
          api.setStatus(`inserted: ${entry.title}`);
        });
        card.append(text, insert);
        return card;
      }),
    );
  };
  for (const id of ["kk-tala", "kk-gati", "kk-cycles", "kk-eduppu", "kk-mode"]) get(id).addEventListener("change", refresh);
  get<HTMLButtonElement>("kk-close").addEventListener("click", frame.close);
  refresh();
}
