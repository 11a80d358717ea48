// Bringing audio to the analysis rate, 16 kHz mono, with the platform's offline renderer (its
// channel down-mix and resampler).

export const ANALYSIS_RATE = 16000;

async function renderSource(buffer: AudioBuffer, frames: number): Promise<Float32Array> {
  const ctx = new OfflineAudioContext(1, Math.max(1, frames), ANALYSIS_RATE);
  const source = new AudioBufferSourceNode(ctx, { buffer });
  source.connect(ctx.destination);
  source.start(0);
  const rendered = await ctx.startRendering();
  return rendered.getChannelData(0);
}

/** A decoded buffer as 16 kHz mono samples. */
export function renderMono16k(buffer: AudioBuffer): Promise<Float32Array> {
  return renderSource(buffer, Math.ceil(buffer.duration * ANALYSIS_RATE));
}

/** Mono samples at `rate` as 16 kHz samples; the same array when already at 16 kHz. */
export async function resampleMono16k(samples: Float32Array, rate: number): Promise<Float32Array> {
  if (rate === ANALYSIS_RATE) return samples;
  // An audio buffer cannot hold zero frames.
  if (samples.length === 0) return new Float32Array(0);
  const buffer = new AudioBuffer({ numberOfChannels: 1, length: samples.length, sampleRate: rate });
  buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, 0);
  return renderSource(buffer, Math.ceil((samples.length * ANALYSIS_RATE) / rate));
}
