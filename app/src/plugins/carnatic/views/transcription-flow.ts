// Transcription from its sources into the open note: a picked file (optionally through the voice
// separation) and a microphone take. Every path ends in a status.
import { renderMono16k, resampleMono16k } from "../sound/render16k";
import { transcribeSamples, type TranscribeOptions } from "../analysis/transcribe";
import { hostApi } from "../host";
import { insertBlock } from "./editor-insert";
import { audioContextClass, stopRecording, type RecordingOwner } from "../sound/recorder";
import { separateVoiceHd } from "../sound/separation";
import { errorText } from "../../../platform/error-text";

/** One macrotask, so a status set just before is painted ahead of a long analysis. */
export const yieldToPaint = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

const status = (text: string) => hostApi?.setStatus(text);

export function insertTranscription(samples: Float32Array, options: TranscribeOptions): void {
  const api = hostApi;
  if (!api) return;
  const { block, saNote } = transcribeSamples(samples, options);
  insertBlock(block);
  api.setStatus(`transcription inserted — please verify${saNote}`);
}

async function transcribeSeparated(file: Blob, options: TranscribeOptions): Promise<void> {
  const samples = await separateVoiceHd(file);
  if (!samples) return;
  try {
    status("transcribing separated voice…");
    await yieldToPaint();
    insertTranscription(samples, options);
  } catch (error) {
    status(`transcription error: ${errorText(error)}`);
  }
}

export async function transcribeFile(file: Blob, options: TranscribeOptions): Promise<void> {
  if (!hostApi) return;
  if (options.hdSeparation) return transcribeSeparated(file, options);
  const Context = audioContextClass();
  if (!Context) {
    status("audio not supported");
    return;
  }
  let ctx: AudioContext | null = null;
  try {
    ctx = new Context();
    status("decoding audio…");
    const decoded = await ctx.decodeAudioData(await file.arrayBuffer());
    status("transcribing… (best-effort)");
    await yieldToPaint();
    insertTranscription(await renderMono16k(decoded), options);
  } catch (error) {
    status(`transcription error: ${errorText(error)}`);
  } finally {
    await ctx?.close().catch(() => undefined);
  }
}

/** Ends `owner`'s take and transcribes it; separation does not apply to takes. */
export async function transcribeRecording(options: TranscribeOptions, owner: RecordingOwner): Promise<void> {
  const take = stopRecording(owner);
  if (!take) {
    status("no audio recorded");
    return;
  }
  try {
    status("transcribing… (best-effort)");
    await yieldToPaint();
    insertTranscription(await resampleMono16k(take.mono, take.sr), options);
  } catch (error) {
    status(`transcription error: ${errorText(error)}`);
  }
}
