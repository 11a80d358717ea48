// The block's typeset preview: the publication picture with buttons that save it as SVG or PNG.
import { elt } from "../../../ui/dom";
import { hostApi } from "../host";
import { buildScoreSvg } from "../exports/typeset";
import { exportPng, exportSvg } from "./export-flow";
import { westernMode } from "../notation/western";
import type { Score } from "../notation/score";
import { dialogButton, inBox, openModal } from "./dialogs";

export function openTypesetPreview(score: Score): void {
  if (!hostApi) return;
  const western = westernMode(score.meta) !== null ? " with Western staff (base pitch; gamakas not shown)" : "";
  const picture = elt("div", { id: "ty-frame", class: "ty-frame" });
  // The picture is our own markup with every note text escaped in it, the same as the saved SVG.
  picture.innerHTML = buildScoreSvg(score);
  const frame = openModal([
    elt(
      "div",
      "ty-head",
      elt("b", "ty-title", "Typeset preview"),
      dialogButton("⬇ SVG", { id: "ty-svg" }),
      dialogButton("⬇ PNG", { id: "ty-png" }),
      dialogButton("Close", { id: "ty-close" }, true),
    ),
    picture,
    elt("div", "ty-note", `Publication typeset${western}. For PDF, use ⎙ Print/PDF on the score.`),
  ]);
  frame.box.classList.add("ty-wide");
  inBox(frame.box, "ty-svg")!.addEventListener("click", () => void exportSvg(score));
  inBox(frame.box, "ty-png")!.addEventListener("click", () => void exportPng(score));
  inBox(frame.box, "ty-close")!.addEventListener("click", frame.close);
}
