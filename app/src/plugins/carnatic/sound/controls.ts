// The block's play button and speed control, the four export buttons, and the konnakkol row's
// play button, put into the slots of a rendered block's button bar.
import { exportLilyPond, exportMidi, exportMusicXml, exportWav } from "../exports/flow";
import { blockButton, konnakkolPlayer, setBlockControl } from "../views/controls";
import type { Score } from "../notation/score";
import { isScorePlaying, playKonnakkolRow, playScore, stopPlayback } from "./playback";

const PLAY = "▶ Play";
const STOP = "■ Stop";

/** The play button and the speed control of one block. */
export function blockPlayControls(score: Score, block: HTMLElement): HTMLElement[] {
  let speed = 1;
  let watch: ReturnType<typeof setInterval> | null = null;
  const button = blockButton(PLAY, () => {
    if (isScorePlaying()) {
      stopPlayback();
      button.textContent = PLAY;
      return;
    }
    void playScore(score, speed, null, null, false, block);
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

setBlockControl("play", blockPlayControls);
setBlockControl("midi", (score) => blockButton("⬇ MIDI", () => exportMidi(score)));
setBlockControl("lilypond", (score) => blockButton("⬇ LilyPond", () => exportLilyPond(score)));
setBlockControl("musicxml", (score) => blockButton("⬇ MusicXML", () => exportMusicXml(score)));
setBlockControl("wav", (score) => blockButton("⬇ WAV", () => exportWav(score)));
konnakkolPlayer.play = (sollus, meta, gati) => playKonnakkolRow(sollus, meta, gati);
