// The plugin's one microphone recorder, shared by transcription, practice and the konnakkol
// trainer: mono copies of the input at the device's rate, one take at a time. The microphone is
// released on every way out, also when a stop or cancel comes while the permission is pending.
import { hostApi } from "../host";

export interface Take {
  mono: Float32Array;
  sr: number;
}

interface Running {
  ctx: AudioContext;
  stream: MediaStream;
  processor: ScriptProcessorNode;
  chunks: Float32Array[];
}

/** Set while getUserMedia is pending; a stop or cancel marks it so the late stream is released. */
let starting: { abandoned: boolean } | null = null;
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
  ignore(() => state.processor.disconnect());
  stopTracks(state.stream);
  ignore(() => state.ctx.close());
}

export const isRecording = (): boolean => starting !== null || running !== null;

/** Starts a take; false (with a status) when the microphone cannot be used or a take is running. */
export async function startRecording(): Promise<boolean> {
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
  const attempt = { abandoned: false };
  starting = attempt;
  let stream: MediaStream | null = null;
  let ctx: AudioContext | null = null;
  try {
    stream = await getUserMedia({ audio: true });
    if (attempt.abandoned) {
      stopTracks(stream);
      return false;
    }
    ctx = new Context();
    const processor = ctx.createScriptProcessor(4096, 1, 1);
    const silent = ctx.createGain();
    silent.gain.value = 0;
    const state: Running = { ctx, stream, processor, chunks: [] };
    processor.onaudioprocess = (event) => state.chunks.push(new Float32Array(event.inputBuffer.getChannelData(0)));
    ctx.createMediaStreamSource(stream).connect(processor);
    processor.connect(silent);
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

/** Ends the take and returns its samples; null without a take or when nothing was captured. */
export function stopRecording(): Take | null {
  if (starting) starting.abandoned = true;
  const state = running;
  if (!state) return null;
  running = null;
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

/** Drops the take (or the pending start). */
export function cancelRecording(): void {
  if (starting) starting.abandoned = true;
  const state = running;
  running = null;
  if (state) release(state);
}
