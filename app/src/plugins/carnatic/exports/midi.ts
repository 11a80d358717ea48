// Standard MIDI File (format 0, one track) of a block's melody: Sa is middle C, the block's tempo.
import type { Score, ScoreSequence } from "../notation/score";
import { sequenceScore } from "../notation/sequence";
import { roundHalfUp } from "./names";

const TICKS_PER_QUARTER = 480;
const VELOCITY = 80;

/** A MIDI variable-length quantity: 7 bits a byte, most significant first, high bit on all but the last. */
export function midiVarLen(value: number): number[] {
  const bytes = [value & 0x7f];
  for (let v = Math.floor(value / 128); v > 0; v = Math.floor(v / 128)) bytes.unshift((v & 0x7f) | 0x80);
  return bytes;
}

/** The track events of a sequence: tempo, note-on/note-off pairs, end of track. */
export function midiTrack(sequence: ScoreSequence): number[] {
  const tempo = Math.round(60_000_000 / sequence.bpm);
  const track = [0, 0xff, 0x51, 0x03, (tempo >> 16) & 0xff, (tempo >> 8) & 0xff, tempo & 0xff];
  let pending = 0;
  for (const event of sequence.events) {
    const ticks = Math.max(1, roundHalfUp(event.beats * TICKS_PER_QUARTER));
    const note = event.semi === null ? -1 : 60 + event.semi;
    if (note < 0 || note > 127) {
      pending += ticks;
      continue;
    }
    track.push(...midiVarLen(pending), 0x90, note, VELOCITY, ...midiVarLen(ticks), 0x80, note, 0);
    pending = 0;
  }
  track.push(0, 0xff, 0x2f, 0x00);
  return track;
}

const u32 = (n: number) => [(n >>> 24) & 0xff, (n >>> 16) & 0xff, (n >>> 8) & 0xff, n & 0xff];
const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));

export function buildMidi(score: Score): Uint8Array<ArrayBuffer> {
  const track = midiTrack(sequenceScore(score));
  return Uint8Array.from([
    ...ascii("MThd"), ...u32(6), 0, 0, 0, 1, TICKS_PER_QUARTER >> 8, TICKS_PER_QUARTER & 0xff,
    ...ascii("MTrk"), ...u32(track.length), ...track,
  ]);
}
