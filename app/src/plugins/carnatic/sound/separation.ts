// The page's side of separating the voice from its accompaniment: the recording as a 44.1 kHz
// stereo WAV in the plugin's storage folder, the native separator, and the voice read back as
// 16 kHz mono samples for transcription.
import { renderMono16k } from "./render16k";
import { hostApi, soundSettings } from "./host";
import { audioContextClass } from "./recorder";
import { encodeWav } from "./wav";
import { readWavMix, wavLayout } from "./wav-read";
import { errorText } from "../../../platform/error-text";

export const SEPARATION_RATE = 44100;
/** The longest input whose separated voice the read-back accepts: (26,214,400 − 44) / 4 frames. */
export const MAX_SEPARATION_FRAMES = 6_553_589;
export const DEFAULT_MODEL_NAME = "umxhq_vocals.onnx";


const unavailable = (reason: string) => `HD separation unavailable (${reason}) — add the HD model or use the free path`;

/** Both runs share sep_in.wav and sep_out.wav, so only one runs at a time. */
let separating = false;

/** Stereo copies of the decoded recording at the separator's rate (mono up-mixed to two equal channels). */
async function renderStereo44k(buffer: AudioBuffer, frames: number): Promise<[Float32Array, Float32Array]> {
  // At the separator's rate a render would only copy the samples: up to two channels keep their own.
  if (buffer.sampleRate === SEPARATION_RATE && buffer.length === frames && buffer.numberOfChannels <= 2) {
    const left = buffer.getChannelData(0);
    return [left, buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left];
  }
  const ctx = new OfflineAudioContext(2, frames, SEPARATION_RATE);
  const source = new AudioBufferSourceNode(ctx, { buffer });
  source.connect(ctx.destination);
  source.start(0);
  const rendered = await ctx.startRendering();
  const left = rendered.getChannelData(0);
  return [left, rendered.numberOfChannels > 1 ? rendered.getChannelData(1) : left];
}

/**
 * The recording as an audio buffer. A mono or stereo PCM WAV at the context's rate is read here,
 * to the samples the context's decoder gives, without its copies; anything else goes to the decoder.
 */
async function decodeRecording(ctx: BaseAudioContext, bytes: ArrayBuffer): Promise<AudioBuffer> {
  const layout = wavLayout(new Uint8Array(bytes));
  if (!layout || layout.sampleRate !== ctx.sampleRate || layout.channels > 2 || layout.frames === 0) return ctx.decodeAudioData(bytes);
  const buffer = new AudioBuffer({ numberOfChannels: layout.channels, length: layout.frames, sampleRate: layout.sampleRate });
  for (let c = 0; c < layout.channels; c++) readWavMix(new Uint8Array(bytes), layout, [c], buffer.getChannelData(c));
  return buffer;
}

/** Rates an audio buffer can be made at. */
const audioBufferRate = (rate: number) => rate >= 3000 && rate <= 768000;

/**
 * The separated voice as one channel at its file's rate: what the 16 kHz render down-mixes the
 * decoded file to, read without the decoder's copies and its resampling to the context's rate.
 */
async function decodeVoice(ctx: BaseAudioContext, bytes: ArrayBuffer): Promise<AudioBuffer> {
  const layout = wavLayout(new Uint8Array(bytes));
  if (!layout || layout.channels > 2 || layout.frames === 0 || !audioBufferRate(layout.sampleRate)) return ctx.decodeAudioData(bytes);
  const buffer = new AudioBuffer({ numberOfChannels: 1, length: layout.frames, sampleRate: layout.sampleRate });
  readWavMix(new Uint8Array(bytes), layout, layout.channels === 2 ? [0, 1] : [0], buffer.getChannelData(0));
  return buffer;
}

type Base64Decoder = { fromBase64?: (text: string) => Uint8Array<ArrayBuffer> };

/** The bytes of a data: URI. Its base64 form is decoded here: for a minute of stereo sound the
 *  browser's fetch of the URI took over a second, the engine's decoder a tenth of that. */
export async function dataUriBytes(uri: string): Promise<ArrayBuffer> {
  const base64 = /^data:[^,]*;base64,/i.exec(uri);
  if (!base64) return (await fetch(uri)).arrayBuffer();
  const text = uri.slice(base64[0].length);
  const decode = (Uint8Array as Base64Decoder).fromBase64;
  if (decode) return decode(text).buffer;
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

/** The file's separated voice at 16 kHz, or null after a status saying why not. */
export async function separateVoiceHd(file: Blob): Promise<Float32Array | null> {
  const api = hostApi;
  if (!api) return null;
  const Context = audioContextClass();
  if (!Context) {
    api.setStatus("audio not supported");
    return null;
  }
  const dir = api.storageDir("carnatic");
  if (!dir) {
    api.setStatus("open a vault first — HD separation needs local storage");
    return null;
  }
  if (separating) {
    api.setStatus("HD separation is already running");
    return null;
  }
  separating = true;
  let ctx: AudioContext | null = null;
  try {
    ctx = new Context();
    api.setStatus("decoding audio…");
    const decoded = await decodeRecording(ctx, await file.arrayBuffer());
    const frames = Math.max(1, Math.ceil(decoded.duration * SEPARATION_RATE));
    if (frames > MAX_SEPARATION_FRAMES) {
      api.setStatus(unavailable("recording longer than 148.6 s"));
      return null;
    }
    api.setStatus("preparing HD separation…");
    const input = `${dir}/sep_in.wav`;
    await api.invoke("write_bytes", { path: input, bytes: encodeWav(await renderStereo44k(decoded, frames), SEPARATION_RATE) });
    api.setStatus("separating voice (HD)… this can take a moment");
    const modelPath = String(soundSettings().separationModelPath ?? "") || `${dir}/${DEFAULT_MODEL_NAME}`;
    await api.invoke("separate_vocals", { inputPath: input, outputPath: `${dir}/sep_out.wav`, modelPath });
    const uri = String(await api.invoke("asset_data_uri", { baseDir: dir, rel: "sep_out.wav" }));
    const voice = await decodeVoice(ctx, await dataUriBytes(uri));
    return await renderMono16k(voice);
  } catch (error) {
    api.setStatus(unavailable(errorText(error)));
    return null;
  } finally {
    separating = false;
    await ctx?.close().catch(() => undefined);
  }
}
