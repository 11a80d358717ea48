// The raga scale player: arohanam then avarohanam with the current instrument at a given Sa,
// rendered offline and played natively, with a callback as each swara starts so that the caller
// can highlight it. The newest play wins: every play and stop takes a new generation number.
import type { RagaInfo } from "../data/ragas";
import { swaraSemitones } from "../data/swaras";
import { clearAudioBusy, leadInSeconds, markAudioBusy } from "./leadin";
import { offlineAudioContextClass, renderScheduled } from "./offline";
import { NOTES_RATE, soundCommands } from "./playback";
import { currentInstrument, scheduleNote, voiceOutputChain } from "./voices";
import { encodeWav } from "./wav";

export interface ScaleNote {
  /** Semitones above Sa, octave included. */
  semi: number;
  name: string;
}

const plainName = (name: string) => String(name).replace(/[+-]$/, "");

/** The scale's notes: up the arohanam to the upper Sa and back down, the top note once. */
export function ragaScaleNotes(raga: RagaInfo): ScaleNote[] {
  const up = (raga.arohanam ?? []).map(plainName);
  const down = (raga.avarohanam ?? []).map(plainName);
  if (up.length > 0 && down[0] === up.at(-1)) down.shift();
  const notes: ScaleNote[] = [];
  for (const name of [...up, ...down]) {
    if (!Object.hasOwn(swaraSemitones, name)) continue;
    let semi = swaraSemitones[name]!;
    const previous = notes.at(-1);
    if (previous) {
      while (semi - previous.semi > 6) semi -= 12;
      while (previous.semi - semi > 6) semi += 12;
    }
    notes.push({ semi, name });
  }
  return notes;
}

let scaleGeneration = 0;
const timers = new Set<ReturnType<typeof setTimeout>>();

function clearScaleTimers(): void {
  for (const timer of timers) clearTimeout(timer);
  timers.clear();
}

/** Cancels the scale player and silences the output (every native sound stops). */
export function stopScalePlayback(): void {
  scaleGeneration++;
  clearScaleTimers();
  clearAudioBusy();
  soundCommands.stop().catch(() => undefined);
}

async function renderScale(notes: readonly ScaleNote[], sa: number, leadIn: number, noteLength: number, total: number): Promise<Uint8Array<ArrayBuffer>> {
  const Offline = offlineAudioContextClass()!;
  const ctx = new Offline(1, Math.ceil(total * NOTES_RATE), NOTES_RATE);
  const instrument = currentInstrument();
  const chain = voiceOutputChain(ctx, instrument);
  const jobs = notes.map((note, k) => {
    const at = leadIn + k * noteLength;
    return { at, run: () => scheduleNote(ctx, chain, instrument, sa * 2 ** (note.semi / 12), at, noteLength, undefined) };
  });
  const rendered = await renderScheduled(ctx, jobs);
  return encodeWav([rendered.getChannelData(0)], NOTES_RATE);
}

/** Plays the raga's scale; `onNote` hears each swara as it starts and ("", -1) at the end. */
export async function playRagaScale(raga: RagaInfo, sa: number, onNote?: ((name: string, index: number) => void) | null, noteLength = 0.6): Promise<void> {
  stopScalePlayback();
  const generation = ++scaleGeneration;
  const current = () => generation === scaleGeneration;
  const notes = ragaScaleNotes(raga);
  if (!offlineAudioContextClass() || notes.length === 0) return;
  const leadIn = leadInSeconds();
  const total = leadIn + notes.length * noteLength + 0.3;
  markAudioBusy(total);
  let wav: Uint8Array<ArrayBuffer>;
  try {
    wav = await renderScale(notes, sa, leadIn, noteLength, total);
  } catch {
    return;
  }
  if (!current()) return;
  try {
    await soundCommands.play(wav);
  } catch {
    return;
  }
  if (!current() || !onNote) return;
  const at = (seconds: number, call: () => void) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      if (current()) call();
    }, seconds * 1000);
    timers.add(timer);
  };
  notes.forEach((note, k) => at(leadIn + k * noteLength, () => onNote(note.name, k)));
  at(total, () => onNote("", -1));
}
