// The typeset, transform and sahitya buttons of a rendered block's button bar.
import { blockButton, setBlockControl } from "./controls";
import { openSahityaDialog } from "./sahitya-dialog";
import { openTransformDialog } from "./transform-dialog";
import { openTypesetPreview } from "./typeset-dialog";

setBlockControl("typeset", (score) => blockButton("▦ Typeset", () => openTypesetPreview(score), "Typeset preview — save as SVG or PNG"));
setBlockControl("transform", (score) => blockButton("⇄ Transform", () => openTransformDialog(score), "Insert a re-snapped, re-barred, shifted or re-keyed copy"));
setBlockControl("sahitya", (score) => blockButton("✎ Sahitya", () => openSahityaDialog(score), "Type the lyric syllable under each swara"));
