// The sound, export, analysis and dialog functions that scripts driving the page reach.
export { encodeWav } from "./wav";
export { instrumentTable, instrumentByName, currentInstrument, gamakaCents, scheduleNote, voiceOutputChain } from "./voices";
export * from "./rhythm";
export { startLiveMetronome } from "./metronome";
export { leadInSeconds, markAudioBusy, clearAudioBusy } from "./leadin";
export { soundCommands, playScore, stopPlayback, isScorePlaying, renderNotesToWav, playWavBytes, playKonnakkolRow, cellSchedule } from "./playback";
export { percussionRequested } from "./percussion";
export { buildMidi, midiVarLen } from "../exports/midi";
export { buildLilyPond } from "../exports/lilypond";
export { buildMusicXml } from "../exports/musicxml";
export { exportFileStem, escapeXml } from "../exports/names";
export { exportMidi, exportLilyPond, exportMusicXml, exportWav } from "../exports/flow";
export * from "../analysis/pitch";
export { renderMono16k, resampleMono16k } from "../analysis/render16k";
export * from "../views/dialogs";
