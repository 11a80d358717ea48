// What scripts driving the page reach of the music plugin (main.ts exports it as `music`).
export { parseScore, sequenceScore, validateScore, scoreSections, srutiHz, findBadSwaras } from "./notation";
export { ragaByKey, talaByKey, hindustaniRagaByKey, taalByKey } from "./data/lookup";
export { renderNotationBlock } from "./views/grid";
export { previewGridStats } from "./views/preview";
export { inlineGridStats } from "./views/editor-fields";
export { currentSettings, setCurrentSettings } from "./settings";
export * from "./sound/api";
export * from "./analysis/align";
export * from "./analysis/raga-id";
export * from "./analysis/transcribe";
export * from "./analysis/frame-pitch";
export * from "./analysis/learn-along";
export * from "./analysis/batch-names";
export { startRecording, stopRecording, cancelRecording, isRecording } from "./sound/recorder";
export * from "./tools-api";
