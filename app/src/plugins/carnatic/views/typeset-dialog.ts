// The block's typeset preview: the publication picture with buttons that save it as SVG or PNG.
import { hostApi } from "../host";
import { buildScoreSvg } from "../exports/typeset";
import { exportPng, exportSvg } from "./export-flow";
import { westernMode } from "../notation/western";
import type { Score } from "../notation/score";
import { accentButtonStyle, buttonStyle, inBox, openModal } from "./dialogs";

export function openTypesetPreview(score: Score): void {
  if (!hostApi) return;
  const western = westernMode(score.meta) !== null ? " with Western staff (base pitch; gamakas not shown)" : "";
  const frame = openModal(
    `<div style="display:flex;align-items:center;gap:8px;margin-bottom:10px"><b style="flex:1;font-size:13px">Typeset preview</b>` +
      `<button id="ty-svg" style="${buttonStyle}">⬇ SVG</button><button id="ty-png" style="${buttonStyle}">⬇ PNG</button>` +
      `<button id="ty-close" style="${accentButtonStyle}">Close</button></div>` +
      `<div id="ty-frame" style="overflow:auto;max-height:64vh;border:1px solid var(--border);border-radius:8px;background:#fff;padding:6px"></div>` +
      `<div style="font-size:11px;color:var(--muted);margin-top:8px">Publication typeset${western}. For PDF, use ⎙ Print/PDF on the score.</div>`,
  );
  frame.box.style.width = "min(900px,96vw)";
  // The picture is our own markup with every note text escaped in it.
  inBox(frame.box, "ty-frame")!.innerHTML = buildScoreSvg(score);
  inBox(frame.box, "ty-svg")!.addEventListener("click", () => void exportSvg(score));
  inBox(frame.box, "ty-png")!.addEventListener("click", () => void exportPng(score));
  inBox(frame.box, "ty-close")!.addEventListener("click", frame.close);
}
