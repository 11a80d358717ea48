// The block's play button and speed control, the four export buttons, and the konnakkol row's
// play button, put into the slots of a rendered block's button bar.
import { exportLilyPond, exportMidi, exportMusicXml, exportWav } from "./export-flow";
import { blockButton, konnakkolPlayer, setBlockControl, type BlockTarget } from "./controls";
import { isScorePlaying, playKonnakkolRow, stopPlayback } from "../sound/playback";
import { playScore } from "./block-playback";

const PLAY = "▶ Play";
const STOP = "■ Stop";

/** The play button and the speed control of one block. */
export function blockPlayControls(target: BlockTarget): HTMLElement[] {
  let speed = 1;
  let watch: ReturnType<typeof setInterval> | null = null;
  const button = blockButton(PLAY, () => {
    if (isScorePlaying()) {
      stopPlayback();
      button.textContent = PLAY;
      return;
    }
    void playScore(target.score, speed, null, null, false, target.block);
    button.textContent = STOP;
    if (watch !== null) clearInterval(watch);
    watch = setInterval(() => {
      if (isScorePlaying()) return;
      button.textContent = PLAY;
      clearInterval(watch!);
      watch = null;
    }, 300);
  });

  const label = document.createElement("label");
  label.className = "cn-speed";
  label.title = "Playback speed";
  const range = document.createElement("input");
  range.type = "range";
  range.min = "0.5";
  range.max = "2";
  range.step = "0.25";
  range.value = "1";
  const shown = document.createElement("span");
  shown.className = "cn-speed-v";
  shown.textContent = "1×";
  range.addEventListener("input", () => {
    const value = Number.parseFloat(range.value);
    speed = Number.isFinite(value) ? value : 1;
    shown.textContent = `${speed}×`;
  });
  label.append("⏱", range, shown);
  return [button, label];
}

/** Puts the play and export controls into their slots and plays konnakkol rows on the mridangam. */
export function registerPlayControls(): void {
  setBlockControl("play", blockPlayControls);
  setBlockControl("midi", (target) => blockButton("⬇ MIDI", () => exportMidi(target.score)));
  setBlockControl("lilypond", (target) => blockButton("⬇ LilyPond", () => exportLilyPond(target.score)));
  setBlockControl("musicxml", (target) => blockButton("⬇ MusicXML", () => exportMusicXml(target.score)));
  setBlockControl("wav", (target) => blockButton("⬇ WAV", () => exportWav(target.score)));
  konnakkolPlayer.play = (sollus, meta, gati) => playKonnakkolRow(sollus, meta, gati);
}
