// The guided composition dialog: a whole scaffold block with celled, barred lines for Pallavi,
// Anupallavi and Charanam in the chosen tala, jaathi and kale.
import { normKey, talaByKey } from "../data/lookup";
import { hostApi } from "../host";
import { compositionAngaCells, compositionText, jaathiChoices } from "../notation/entry";
import { accentButtonStyle, buttonStyle, escapeHtml, fieldStyle, inBox, openModal, ragaNameList, talaNameList } from "./dialogs";
import { insertBlock } from "./editor-insert";

const datalist = (id: string, names: readonly string[]) => `<datalist id="${id}">${names.map((n) => `<option value="${escapeHtml(n)}">`).join("")}</datalist>`;

const formRow = (label: string, control: string) =>
  `<label style="display:contents"><span style="color:var(--muted)">${label}</span>${control}</label>`;

export function openNewComposition(): void {
  const api = hostApi;
  if (!api) return;
  const frame = openModal(
    `<div style="font-weight:bold;font-size:14px;margin-bottom:8px">✍ New composition</div>` +
      `<div style="display:grid;grid-template-columns:auto 1fr;gap:6px 10px;align-items:center;font-size:12px">` +
      formRow("Title", `<input id="nc-title" placeholder="e.g. Vatapi Ganapatim" style="${fieldStyle}">`) +
      formRow("Composer", `<input id="nc-composer" placeholder="e.g. Muthuswami Dikshitar" style="${fieldStyle}">`) +
      formRow("Raga", `<input id="nc-raga" list="nc-ragas" placeholder="e.g. Hamsadhwani" style="${fieldStyle}">${datalist("nc-ragas", ragaNameList())}`) +
      formRow("Tala", `<input id="nc-tala" list="nc-talas" value="Adi" placeholder="e.g. Adi" style="${fieldStyle}">${datalist("nc-talas", talaNameList())}`) +
      formRow("Jaathi (laghu)", `<select id="nc-jaathi" style="${fieldStyle}">${jaathiChoices.map(([v, l]) => `<option value="${v}"${v === 4 ? " selected" : ""}>${l}</option>`).join("")}</select>`) +
      formRow("Kale", `<select id="nc-kale" style="${fieldStyle}"><option value="1">1 (single)</option><option value="2">2 (double)</option></select>`) +
      formRow("Avarthas / line", `<select id="nc-av" style="${fieldStyle}"><option>1</option><option>2</option></select>`) +
      formRow("Lyrics line", `<span><input id="nc-lyr" type="checkbox" checked> include Sa: row</span>`) +
      `</div><div style="font-size:11.5px;color:var(--muted);margin-top:10px">Generates a celled grid (bars at anga boundaries) with Pallavi/Anupallavi/Charanam — fill the <code>,</code> cells with swaras.</div>` +
      `<div style="display:flex;justify-content:flex-end;gap:8px;margin-top:14px"><button id="nc-cancel" style="${buttonStyle}">Cancel</button><button id="nc-go" style="${accentButtonStyle}">Insert grid</button></div>`,
  );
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
