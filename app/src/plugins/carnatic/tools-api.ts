// The drone, scale, typesetting, transform and entry functions that scripts driving the page reach.
export * from "./sound/tanpura";
export * from "./sound/drone";
export { ragaScaleNotes, playRagaScale, stopScalePlayback } from "./sound/scale";
export { openShrutiBox, stopDrone, isDroneOn, droneLoopSeconds } from "./views/shruti-box";
export { buildScoreSvg, rasterizeSvg, exportSvg, exportPng, pngScale } from "./exports/typeset";
export { serializeNotation } from "./notation/serialize";
export * from "./notation/transforms";
export * from "./notation/entry";
export { openTypesetPreview } from "./views/typeset-dialog";
export { openTransformDialog } from "./views/transform-dialog";
export { openSahityaDialog } from "./views/sahitya-dialog";
export { insertNotation, cursorInCarnaticBlock, duplicateSangati } from "./views/editor-insert";
export { openCellEntry } from "./views/cell-entry";
export { openNotePalette } from "./views/note-palette";
export { openNewComposition } from "./views/new-composition";
export { openGamakaGuide, playGamakaDemo } from "./views/gamaka-guide";
export { openCarnaticGuide } from "./views/carnatic-guide";
