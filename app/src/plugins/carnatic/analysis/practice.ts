// The practice room's judgement of a sung take: the block's swaras as the reference, the colour of
// a score, the swara names of the chips, and the Sa the take is heard against.
import { talaByKey, normKey } from "../data/lookup";
import { talaAngaCounts, talaGestures } from "../data/talas";
import { metaValue, type Score } from "../notation/score";
import { sequenceScore } from "../notation/sequence";
import type { AlignStatus } from "./align";
import { pitchTrackAndTonic, tonicFromPitchTrack, trackPitch } from "./pitch";
import { PLAIN_SWARAS } from "./transcribe";

export const FALLBACK_SA = 261.63;

/** Semitones above Sa of every sounding swara of the whole block, in order. */
export function referenceSequence(score: Score): number[] {
  return sequenceScore(score).events.flatMap((e) => (e.semi === null ? [] : [e.semi]));
}

/** The swara name of a semitone, its octave marked by combining dots above or below. */
export function swaraLabel(semi: number): string {
  const octave = Math.floor(semi / 12);
  const name = PLAIN_SWARAS[((semi % 12) + 12) % 12]!;
  return name + (octave > 0 ? "\u0307".repeat(octave) : "\u0323".repeat(-octave));
}

export const statusColours: Readonly<Record<AlignStatus, string>> = {
  ok: "#22c55e",
  near: "#eab308",
  wrong: "#ef4444",
  missed: "#9ca3af",
};

/** The colour of a whole-number percentage: green from 85, yellow from 60, else red. */
export const percentColour = (percent: number): string => (percent >= 85 ? "#22c55e" : percent >= 60 ? "#eab308" : "#ef4444");

/** The tala a block names: its anga counts and hand gestures; empty when it names none known. */
export function blockTala(score: Score): { angas: number[]; gestures: string[] } {
  const name = metaValue(score.meta, "tala");
  const tala = name ? talaByKey.get(normKey(name)) : undefined;
  return { angas: talaAngaCounts(tala), gestures: name ? talaGestures(tala) : [] };
}

/** The clicker button's text on a beat: the tala's gesture of that beat, else a dot (● on sam). */
export function beatCaption(gestures: readonly string[], index: number, isSam: boolean): string {
  return `🥁 ${gestures[index] ?? (isSam ? "●" : "·")} ${index + 1}`;
}

/** A 16 kHz take's pitch track and the Sa to score it against: the chosen one, else what the take
 *  suggests, else middle C. */
export function takePitchAndSa(samples16k: Float32Array, chosen: number): { f0: number[]; sa: number } {
  if (chosen > 0) return { f0: trackPitch(samples16k, 16000).f0, sa: chosen };
  const { track, tonic } = pitchTrackAndTonic(samples16k, 16000);
  return { f0: track.f0, sa: tonic || tonicFromPitchTrack(track.f0) || FALLBACK_SA };
}
