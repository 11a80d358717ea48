// Playing a notation block: its notes (and percussion) rendered offline into one WAV that the
// native audio thread plays, looping by re-sending the same bytes; whoever shows the block hears of
// each pass, with its swara cells' times, and of a failure. The newest request wins: every run
// remembers the generation it started with and gives up silently at its next step once a newer
// play or a stop has moved it on.
import { hostApi, soundSettings } from "./host";
import { scoreTimeline, soundingEvents, type TimedEvent } from "../notation/sequence";
import { scoreTempo, srutiHz, type Score, type ScoreEvent, type ScoreItem, type ScoreMeta, type SolluCell } from "../notation/score";
import { soundCommandChain } from "./commands";
import { audioBusyMark, clearAudioBusy, leadInSeconds, markAudioBusy, restoreAudioBusy } from "./leadin";
import { offlineAudioContextClass, renderScheduled, type RenderJob } from "./offline";
import { percussionJobs, percussionRequested } from "./percussion";
import { addStroke, percussionPitch, softClip, strokeForSollu } from "./rhythm";
import { currentInstrument, scheduleNote, voiceOutputChain } from "./voices";
import { encodeWav } from "./wav";
import { errorText } from "../../../platform/error-text";

export const PLAY_RATE = 44100;
export const NOTES_RATE = 22050;
export const DEFAULT_SA = 261.63;
const TAIL = 0.4;

/** The plugin's one way to the sound commands. */
export const soundCommands = soundCommandChain(() => {
  const api = hostApi;
  return api ? (command, args) => api.invoke(command, args) : null;
});

/** A note for `renderNotesToWav`. */
export interface SynthNote {
  freq: number;
  at: number;
  dur: number;
  gamaka?: string | undefined;
  vol?: number;
}

const playback = {
  scorePlaying: false,
  playGeneration: 0,
  loopTimer: null as ReturnType<typeof setTimeout> | null,
  /** What the current run tells whoever shows it. */
  events: null as PlayEvents | null,
};

/** When a swara cell of the played items sounds: its index among them and its start, in seconds
 *  from the start of the pass. */
export interface CellTime {
  i: number;
  at: number;
}

/** What a run of playScore tells whoever shows it. */
export interface PlayEvents {
  /** The run failed; the status line shows the same message. */
  failed(message: string): void;
  /** The sound was handed over: an earlier failure is past. */
  handedOver(): void;
  /** A pass of `total` seconds starts now; `cells` say when each swara cell sounds. */
  pass(cells: readonly CellTime[], total: number): void;
  /** The run was stopped or replaced by another. */
  ended(): void;
}

export const isScorePlaying = (): boolean => playback.scorePlaying;


function setStatus(text: string): void {
  hostApi?.setStatus(text);
}

/** Ends score playback: no further render, copy, highlight or status of the current run, whose
 *  "rendering" or "playing" line leaves the status with it. */
export function stopPlayback(): void {
  if (playback.scorePlaying) setStatus("");
  playback.scorePlaying = false;
  playback.playGeneration++;
  clearAudioBusy();
  const events = playback.events;
  playback.events = null;
  events?.ended();
  if (playback.loopTimer !== null) clearTimeout(playback.loopTimer);
  playback.loopTimer = null;
  soundCommands.stop().catch(() => undefined);
}

/** The sounding events as notes from `start` on (rests and unknown swaras only take their time),
 *  and the time the last event ends. */
export function sequenceNotes(events: readonly ScoreEvent[], secondsPerBeat: number, saHz: number, start: number): { notes: SynthNote[]; end: number } {
  const notes: SynthNote[] = [];
  let time = start;
  for (const event of events) {
    const dur = event.beats * secondsPerBeat;
    if (event.semi !== null) notes.push({ freq: saHz * 2 ** (event.semi / 12), at: time, dur, gamaka: event.gamaka });
    time += dur;
  }
  return { notes, end: time };
}

/** Renders the notes (and the percussion layer) into one WAV at 44.1 kHz. */
async function renderBlock(notes: readonly SynthNote[], meta: ScoreMeta, secondsPerBeat: number, leadIn: number, total: number): Promise<Uint8Array<ArrayBuffer>> {
  const Offline = offlineAudioContextClass()!;
  const ctx = new Offline(1, Math.max(1, Math.ceil(total * PLAY_RATE)), PLAY_RATE);
  const instrument = currentInstrument();
  const chain = voiceOutputChain(ctx, instrument);
  const jobs: RenderJob[] = notes.map((n) => ({ at: n.at, run: () => scheduleNote(ctx, chain, instrument, n.freq, n.at, n.dur, n.gamaka) }));
  if (percussionRequested(meta)) jobs.push(...percussionJobs(ctx, meta, secondsPerBeat, leadIn, total));
  const rendered = await renderScheduled(ctx, jobs);
  return encodeWav([rendered.getChannelData(0)], PLAY_RATE);
}

/** Plays the block (or the given items of it); reports through the status line and `events`. */
export async function playScore(
  score: Score,
  tempoFactor = 1,
  saHz: number | null = null,
  items: readonly ScoreItem[] | null = null,
  loop = false,
  events: PlayEvents | null = null,
): Promise<void> {
  stopPlayback();
  playback.scorePlaying = true;
  playback.events = events;
  const generation = ++playback.playGeneration;
  const current = () => playback.playGeneration === generation;
  const fail = (message: string, error?: unknown) => {
    if (error !== undefined) console.error("[carnatic] play:", error);
    if (!current()) return;
    playback.scorePlaying = false;
    setStatus(message);
    events?.failed(message);
  };

  if (!offlineAudioContextClass()) return fail("audio not supported");
  const played = items ?? score.items;
  // One timeline for the sound and for the cell times that follow it.
  let timeline: readonly TimedEvent[];
  try {
    timeline = scoreTimeline(score, played);
  } catch (error) {
    return fail(`play failed (sequencing): ${errorText(error)}`, error);
  }
  const secondsPerBeat = 60 / (scoreTempo(score.meta) * (tempoFactor || 1));
  const sa = saHz ?? srutiHz(score.meta) ?? DEFAULT_SA;
  const leadIn = leadInSeconds();
  const { notes, end } = sequenceNotes(soundingEvents(timeline), secondsPerBeat, sa, leadIn);
  if (notes.length === 0) return fail("add some swaras first");

  const total = end + TAIL;
  const busyBefore = audioBusyMark();
  markAudioBusy(total);
  const instrumentName = String(soundSettings().instrument);
  setStatus(`♪ rendering ${notes.length} notes · ${instrumentName}…`);
  let bytes: Uint8Array<ArrayBuffer>;
  try {
    bytes = await renderBlock(notes, score.meta, secondsPerBeat, leadIn, total);
  } catch (error) {
    if (current()) restoreAudioBusy(busyBefore);
    return fail(`audio render failed: ${errorText(error)}`, error);
  }
  if (!current()) return;
  setStatus(`▶ playing ${notes.length} notes · ${instrumentName}`);
  try {
    await soundCommands.play(bytes);
  } catch (error) {
    if (current()) restoreAudioBusy(busyBefore);
    return fail(`playback failed: ${errorText(error)}`, error);
  }
  if (!current()) return;
  events?.handedOver();
  const cells = cellSchedule(timeline, secondsPerBeat, leadIn);
  followPasses(bytes, total, loop, current, () => events?.pass(cells, total));
}

/** From the hand-over on: the highlight of each pass, and at its end the next copy of the same
 *  bytes while looping, else the end of playback. */
function followPasses(bytes: Uint8Array, total: number, loop: boolean, current: () => boolean, highlight: () => void): void {
  highlight();
  const endOfPass = () => {
    playback.loopTimer = null;
    if (!current()) return;
    if (!loop) {
      playback.scorePlaying = false;
      setStatus("");
      return;
    }
    markAudioBusy(total);
    soundCommands.play(bytes).catch(() => undefined);
    highlight();
    playback.loopTimer = setTimeout(endOfPass, total * 1000);
  };
  playback.loopTimer = setTimeout(endOfPass, total * 1000);
}

/** Start time of each `.cn-sw` cell the timeline sounds (index among them, seconds from the WAV's
 *  start): the times its notes start at in the rendered sound. */
export function cellSchedule(timeline: readonly TimedEvent[], secondsPerBeat: number, leadIn: number): CellTime[] {
  const out: CellTime[] = [];
  let time = leadIn;
  for (const event of timeline) {
    if (event.cell >= 0) out.push({ i: event.cell, at: time });
    time += event.beats * secondsPerBeat;
  }
  return out;
}

/** A plain note list as a mono 22.05 kHz WAV with the current instrument; null when the page has
 *  no offline audio or the render fails. */
export async function renderNotesToWav(notes: readonly SynthNote[], seconds: number): Promise<Uint8Array<ArrayBuffer> | null> {
  const Offline = offlineAudioContextClass();
  if (!Offline) return null;
  try {
    const ctx = new Offline(1, Math.max(1, Math.ceil(seconds * NOTES_RATE)), NOTES_RATE);
    const instrument = currentInstrument();
    const chain = voiceOutputChain(ctx, instrument);
    const jobs = notes.map((n) => ({
      at: n.at,
      run() {
        let into: AudioNode = chain;
        if (n.vol !== undefined && n.vol !== 1) {
          into = new GainNode(ctx, { gain: n.vol });
          into.connect(chain);
        }
        scheduleNote(ctx, into, instrument, n.freq, n.at, n.dur, n.gamaka);
      },
    }));
    const rendered = await renderScheduled(ctx, jobs);
    return encodeWav([rendered.getChannelData(0)], NOTES_RATE);
  } catch {
    return null;
  }
}

/** Plays a WAV through the sound commands; a failure is ignored. */
export async function playWavBytes(bytes: Uint8Array): Promise<void> {
  await soundCommands.play(bytes).catch(() => undefined);
}

const wholeNumber = (text: string | undefined) => {
  const n = Number.parseInt(text ?? "", 10);
  return Number.isNaN(n) ? 0 : n;
};

/** Plays a konnakkol row's sollus on the mridangam; failures are silent. */
export async function playKonnakkolRow(sollus: readonly SolluCell[], meta: ScoreMeta, gati?: number | null): Promise<void> {
  if (!hostApi) return;
  const cells = sollus.filter((s) => s.kind === "sollu");
  if (cells.length === 0) return;
  const perBeat = gati || wholeNumber(meta.gati) || 4;
  const tempo = wholeNumber(meta.tempo);
  const pulse = tempo > 0 ? 60 / Math.min(400, Math.max(20, tempo)) / perBeat : 0.3;
  const leadIn = leadInSeconds();
  const length = leadIn + cells.reduce((sum, s) => sum + (s.hold ?? 1), 0) * pulse + 0.6;
  const busyBefore = audioBusyMark();
  markAudioBusy(length);
  try {
    const pitch = percussionPitch(srutiHz(meta));
    const buffer = new Float32Array(Math.ceil(length * PLAY_RATE));
    let t = leadIn;
    cells.forEach((sollu, k) => {
      if (!sollu.rest) {
        const { stroke, gain } = strokeForSollu(sollu.text, sollu.accent);
        addStroke(buffer, PLAY_RATE, Math.round(t * PLAY_RATE), stroke, pitch, gain * 0.7, 7 + k);
      }
      t += pulse * (sollu.hold ?? 1);
    });
    softClip(buffer);
    await soundCommands.play(encodeWav([buffer], PLAY_RATE));
  } catch {
    restoreAudioBusy(busyBefore);
  }
}
