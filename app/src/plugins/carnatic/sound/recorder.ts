// The plugin's one microphone recorder, shared by transcription, practice and the konnakkol
// trainer: mono copies of the input at the device's rate, one take at a time. A take belongs to
// the tool that started it: only that owner stops or cancels it, so closing one tool never drops
// another tool's take. The microphone is released on every way out, also when a stop or cancel
// comes while the permission is pending.
// The copies are taken on the audio thread by an audio worklet where the engine has one, and by a
// script processor (on the page's thread) where it has not or the worklet's module will not load.
import { hostApi } from "./host";
import { RECORDER_CHUNK, RECORDER_PROCESSOR, RECORDER_WORKLET_URL } from "./recorder-chunk";

export interface Take {
  mono: Float32Array;
  sr: number;
}

/** The node that copies input channel 0 into the take, and how to stop it handing over more. */
interface Copier {
  node: AudioNode;
  detach(): void;
}

/** Whoever starts a take: any object the tool keeps for as long as it may stop or cancel it. */
export type RecordingOwner = object;

interface Running {
  owner: RecordingOwner;
  ctx: AudioContext;
  stream: MediaStream;
  copier: Copier;
  chunks: Float32Array[];
}

/**
 * Set while a take starts; a stop or cancel marks it, so that the late stream is released, and
 * closes its context at once.
 */
let starting: { owner: RecordingOwner; abandoned: boolean; ctx: AudioContext | null } | null = null;
let running: Running | null = null;

const status = (text: string) => hostApi?.setStatus(text);

export function audioContextClass(): typeof AudioContext | null {
  return globalThis.AudioContext ?? (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext ?? null;
}

export function microphoneAccess(): ((c: MediaStreamConstraints) => Promise<MediaStream>) | null {
  const devices = globalThis.navigator?.mediaDevices;
  return devices && typeof devices.getUserMedia === "function" ? devices.getUserMedia.bind(devices) : null;
}

export const stopTracks = (stream: MediaStream | null | undefined): void => {
  for (const track of stream?.getTracks() ?? []) track.stop();
};

const ignore = (action: () => unknown) => {
  try {
    const result = action();
    if (result instanceof Promise) result.catch(() => undefined);
  } catch {
    // Releasing is best-effort: the node or context may be gone already.
  }
};

function release(state: Running): void {
  ignore(() => state.copier.detach());
  ignore(() => state.copier.node.disconnect());
  stopTracks(state.stream);
  ignore(() => state.ctx.close());
}

export const isRecording = (): boolean => starting !== null || running !== null;

/** Starts a take owned by `owner`; false (with a status) when the microphone cannot be used or a take is running. */
export async function startRecording(owner: RecordingOwner): Promise<boolean> {
  const Context = audioContextClass();
  const getUserMedia = microphoneAccess();
  if (!Context || !getUserMedia) {
    status("recording not supported");
    return false;
  }
  if (isRecording()) {
    status("a recording is already running");
    return false;
  }
  const attempt: NonNullable<typeof starting> = { owner, abandoned: false, ctx: null };
  starting = attempt;
  let stream: MediaStream | null = null;
  let ctx: AudioContext | null = null;
  try {
    // The context and its copying node are made while the permission is pending, so that the take
    // starts as soon as the microphone is granted: sound made while the worklet's module loaded
    // would otherwise be missing from its start.
    ctx = attempt.ctx = new Context();
    const chunks: Float32Array[] = [];
    const copying = copyingNode(ctx, chunks).catch(() => null);
    stream = await getUserMedia({ audio: true });
    if (attempt.abandoned) {
      stopTracks(stream);
      ignore(() => ctx!.close());
      return false;
    }
    const copier = await copying;
    if (!copier) throw new Error("no node to copy the input");
    const state: Running = { owner, ctx, stream, copier, chunks };
    if (attempt.abandoned) {
      release(state);
      return false;
    }
    const silent = ctx.createGain();
    silent.gain.value = 0;
    ctx.createMediaStreamSource(stream).connect(copier.node);
    copier.node.connect(silent);
    silent.connect(ctx.destination);
    running = state;
    return true;
  } catch {
    stopTracks(stream);
    if (ctx) ignore(() => ctx!.close());
    if (!attempt.abandoned) status("microphone unavailable or denied");
    return false;
  } finally {
    if (starting === attempt) starting = null;
  }
}

/**
 * The node that copies input channel 0 into `chunks`: the worklet's where the engine has audio
 * worklets and the module loads, else a script processor. Either way one input channel counted
 * out explicitly, so a stereo microphone is mixed down alike. Wired source → node → silent gain
 * → destination, since a node is only run when the destination pulls it.
 */
async function copyingNode(ctx: AudioContext, chunks: Float32Array[]): Promise<Copier> {
  const worklet = await workletNode(ctx, chunks);
  if (worklet) return worklet;
  const processor = ctx.createScriptProcessor(RECORDER_CHUNK, 1, 1);
  processor.onaudioprocess = (event) => chunks.push(new Float32Array(event.inputBuffer.getChannelData(0)));
  return { node: processor, detach: () => (processor.onaudioprocess = null) };
}

async function workletNode(ctx: AudioContext, chunks: Float32Array[]): Promise<Copier | null> {
  if (!ctx.audioWorklet || typeof globalThis.AudioWorkletNode !== "function") return null;
  try {
    await ctx.audioWorklet.addModule(RECORDER_WORKLET_URL);
    const node = new AudioWorkletNode(ctx, RECORDER_PROCESSOR, {
      numberOfInputs: 1,
      numberOfOutputs: 1,
      outputChannelCount: [1],
      channelCount: 1,
      channelCountMode: "explicit",
    });
    // The chunks arrive already copied: the audio thread hands each one over and starts a new one.
    node.port.onmessage = (event: MessageEvent<Float32Array>) => chunks.push(event.data);
    return {
      node,
      detach: () => {
        node.port.onmessage = null;
        node.port.close();
      },
    };
  } catch {
    return null;
  }
}

/** Marks `owner`'s take still starting as given up; its context, if made, closes now. */
function abandonStart(owner: RecordingOwner): void {
  if (starting === null || starting.owner !== owner) return;
  starting.abandoned = true;
  const ctx = starting.ctx;
  if (ctx) ignore(() => ctx.close());
}

/** Takes `owner`'s take away from the recorder, or null when it owns none. */
function ownTake(owner: RecordingOwner): Running | null {
  abandonStart(owner);
  const state = running;
  if (state?.owner !== owner) return null;
  running = null;
  return state;
}

/** Ends `owner`'s take and returns its samples; null without such a take or when nothing was captured. */
export function stopRecording(owner: RecordingOwner): Take | null {
  const state = ownTake(owner);
  if (!state) return null;
  const sr = state.ctx.sampleRate;
  release(state);
  const length = state.chunks.reduce((sum, chunk) => sum + chunk.length, 0);
  if (length === 0) return null;
  const mono = new Float32Array(length);
  let at = 0;
  for (const chunk of state.chunks) {
    mono.set(chunk, at);
    at += chunk.length;
  }
  return { mono, sr };
}

/** Drops `owner`'s take (or its pending start); another owner's take runs on. */
export function cancelRecording(owner: RecordingOwner): void {
  const state = ownTake(owner);
  if (state) release(state);
}
