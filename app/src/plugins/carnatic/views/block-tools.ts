// The typeset, transform and sahitya buttons of a rendered block's button bar.
import { blockButton, setBlockControl } from "./controls";
import { openSahityaDialog } from "./sahitya-dialog";
import { openTransformDialog } from "./transform-dialog";
import { openTypesetPreview } from "./typeset-dialog";

export function registerBlockTools(): void {
  setBlockControl("typeset", (target) => blockButton("▦ Typeset", () => openTypesetPreview(target.score), "Publication SVG/PNG (+ Western staff)"));
  setBlockControl("transform", (target) => blockButton("⇄ Transform", () => openTransformDialog(target.score), "Insert a re-snapped, re-barred, shifted or re-keyed copy"));
  setBlockControl("sahitya", (target) => blockButton("✎ Sahitya", () => openSahityaDialog(target.score), "Type the lyric syllable under each swara"));
}
