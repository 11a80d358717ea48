// The block's "Transform" tool: a transformed copy of the block, inserted at the caret.
import { hostApi } from "../host";
import { serializeNotation } from "../notation/serialize";
import { resnapToRaga, rebarToTala, shiftOctave, srutiChoices } from "../notation/transforms";
import { metaValue, type Score } from "../notation/score";
import { accentButtonStyle, buttonStyle, escapeHtml, fieldStyle, inBox, openModal, ragaNameList, talaNameList } from "./dialogs";
import { insertBlock } from "./editor-insert";

const options = (names: readonly string[]) => names.map((n) => `<option>${escapeHtml(n)}</option>`).join("");

const select = (id: string, label: string, rest: string) =>
  `<label style="display:block;margin:8px 0"><div style="font-size:11px;color:var(--muted);margin-bottom:3px">${label}</div>` +
  `<select id="${id}" style="${fieldStyle};width:100%"><option value="" data-keep="1"></option>${rest}</select></label>`;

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
  const frame = openModal(
    `<div style="font-weight:bold;font-size:13px">Transform notation</div>` +
      `<div style="font-size:11.5px;color:var(--muted);margin:4px 0 8px">Inserts a transformed <b>copy</b> below (original untouched).</div>` +
      select("tf-raga", "Re-snap to raga", options(ragaNameList())) +
      select("tf-tala", "Re-bar to tala", options(talaNameList())) +
      `<label style="display:block;margin:8px 0"><div style="font-size:11px;color:var(--muted);margin-bottom:3px">Shift octave</div>` +
      `<select id="tf-oct" style="${fieldStyle};width:100%"><option value="0">— none —</option><option value="1">up (+1)</option><option value="-1">down (\u22121)</option></select></label>` +
      select("tf-sruti", "Re-key (Sa / sruti — playback pitch, swaras unchanged)", options(srutiChoices)) +
      `<div style="display:flex;justify-content:flex-end;gap:8px;margin-top:14px"><button id="tf-cancel" style="${buttonStyle}">Cancel</button>` +
      `<button id="tf-go" style="${accentButtonStyle}">Insert copy</button></div>`,
  );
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
