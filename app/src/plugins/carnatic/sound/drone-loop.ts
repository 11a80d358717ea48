// The shruti box's drone kept playing by the native audio thread: the first copy of one long loop
// with play_audio, then a fresh copy beside it 2.5 s before the previous one ends, over the loop's
// faded ends. With a tala metronome the copies follow each other after whole tala cycles and the
// loop runs 2.5 s past them for the cross-fade, so that every copy starts on sam and the clicks keep
// one grid. The drone plays on with the dialog closed, until Stop or the chosen duration.
import { FIRST_CLICK, silentWav } from "./drone";
import { clearAudioBusy, leadInSeconds, markAudioBusy } from "./leadin";
import { soundCommands } from "./playback";

const LOOP_SECONDS = 180;
/** How long two copies sound together: the fade-out of one under the fade-in of the next. */
export const OVERLAP = 2.5;

/** How long each copy of the loop leads before the next takes over: 180 s, or with a metronome the
 *  whole tala cycles nearest to it. */
export function droneLoopSeconds(angas: readonly number[] | null, bpm: number): number {
  if (!angas || angas.length === 0) return LOOP_SECONDS;
  const cycle = (angas.reduce((a, b) => a + b, 0) * 60) / bpm;
  return Math.max(cycle, Math.round(LOOP_SECONDS / cycle) * cycle);
}

/** A rendered loop: its bytes, its length, and how long each copy leads before the next goes out. */
export interface DroneLoop {
  wav: Uint8Array;
  seconds: number;
  period: number;
}

export const recordedLoop = (made: { wav: Uint8Array; seconds: number }): DroneLoop => ({ ...made, period: Math.max(1, made.seconds - OVERLAP) });

// ---- the drone's state, one per page ----

const drone = {
  on: false,
  /** Moved on by every Start and Stop: a continuation of an older run gives up. */
  generation: 0,
  reissueTimer: null as ReturnType<typeof setTimeout> | null,
  stopTimer: null as ReturnType<typeof setTimeout> | null,
  /** Told of every start, first copy and stop: the open dialog redraws its controls. */
  changed: null as (() => void) | null,
  startedAt: 0,
  /** Page-clock milliseconds of the copy now leading, whose clicks the beat display follows. */
  copyAt: 0,
  copies: 0,
  angas: null as number[] | null,
  bpm: 72,
};

export const isDroneOn = (): boolean => drone.on;

/** Page-clock milliseconds when the running drone's first copy went out; 0 before it or when off. */
export const droneStartedAt = (): number => drone.startedAt;

/** Calls `changed` on every start, first copy and stop of the drone; the answer stops it unless a
 *  newer watcher took its place. */
export function watchDrone(changed: () => void): () => void {
  drone.changed = changed;
  return () => {
    if (drone.changed === changed) drone.changed = null;
  };
}

function clearTimers(): void {
  if (drone.reissueTimer !== null) clearTimeout(drone.reissueTimer);
  if (drone.stopTimer !== null) clearTimeout(drone.stopTimer);
  drone.reissueTimer = null;
  drone.stopTimer = null;
}

export function stopDrone(): void {
  drone.on = false;
  drone.generation++;
  clearTimers();
  clearAudioBusy();
  soundCommands.stop().catch(() => undefined);
  drone.changed?.();
}

const wait = (seconds: number) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

/** Turns the drone on for a new run, ending any before it; the answer says whether the run is
 *  still the current one (no Stop or newer Start since). */
export function beginDroneRun(): () => boolean {
  clearTimers();
  drone.on = true;
  drone.startedAt = 0;
  const generation = ++drone.generation;
  drone.changed?.();
  return () => drone.on && drone.generation === generation;
}

/** Plays the run's loop: after a lead-in on a cold output, one copy after another until Stop or,
 *  when `minutes` is above 0, that long. The tala's `angas` at `bpm` drive the beat display. */
export async function playDroneLoop(loop: DroneLoop, current: () => boolean, angas: number[] | null, bpm: number, minutes: number): Promise<void> {
  const leadIn = leadInSeconds();
  if (leadIn > 0.4) {
    soundCommands.play(silentWav(leadIn + 0.3)).catch(() => undefined);
    markAudioBusy(leadIn + 0.3);
    await wait(leadIn);
    if (!current()) return;
  }
  // Each copy is due a whole number of periods after the first, not one period after the last
  // timer fired: a late timer shifts one copy, never the grid of all that follow. The grid starts
  // when the first copy goes out, after the warm-up's upload has settled.
  await soundCommands.settled();
  if (!current()) return;
  const firstAt = performance.now();
  drone.copies = 0;
  const issue = () => {
    drone.reissueTimer = null;
    if (!current()) return;
    markAudioBusy(loop.seconds);
    (drone.copies === 0 ? soundCommands.play(loop.wav) : soundCommands.playBackground(loop.wav)).catch(() => undefined);
    drone.copyAt = performance.now();
    drone.copies++;
    drone.reissueTimer = setTimeout(issue, Math.max(0, firstAt + drone.copies * loop.period * 1000 - performance.now()));
  };
  issue();
  setDroneBeat(angas, bpm);
  drone.startedAt = firstAt;
  if (minutes > 0) drone.stopTimer = setTimeout(stopDrone, minutes * 60_000);
  drone.changed?.();
}

/** The tala cycle the beat display of the running drone follows; none without a metronome. */
export function setDroneBeat(angas: number[] | null, bpm: number): void {
  drone.angas = angas && angas.length > 0 ? angas : null;
  drone.bpm = bpm;
}

/** The running drone's tala cycle, null when it is off or has no metronome. */
export const droneBeatCycle = (): readonly number[] | null => (drone.on ? drone.angas : null);

/** The beat whose click sounded last: every copy starts on sam with its first click, so the count
 *  runs from the leading copy's first click; before it the last copy still has the cycle's last
 *  beat, and before the first copy's first click no beat has sounded (-1). */
export function litBeat(now: number, cycle: number): number {
  const beat = Math.floor((now - drone.copyAt - FIRST_CLICK * 1000) / (60_000 / drone.bpm));
  if (beat >= 0) return beat % cycle;
  return drone.copies > 1 ? cycle - 1 : -1;
}
