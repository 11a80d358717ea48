// 16-bit PCM WAV files: the one form in which the plugin's sounds leave the page (played by the
// native audio thread or saved as exports). The layout is the plain 44-byte header followed by the
// samples; nothing else is written, so every reader of RIFF/WAVE takes it.

const HEADER_BYTES = 44;
const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** Float sample to signed 16 bits: clamped, negatives scaled by 32768, others by 32767, truncated. */
export function pcm16(value: number): number {
  const v = value < -1 ? -1 : value > 1 ? 1 : value;
  // `| 0` truncates like Math.trunc in this range and turns NaN (a broken render) into silence.
  // It also hands the 16-bit store an integer: storing the truncated double instead made a minute
  // of stereo take several times as long to encode.
  return (v < 0 ? v * 32768 : v * 32767) | 0;
}

/** A whole WAV file of the given channels (arrays of equal length), interleaved frame by frame. */
export function encodeWav(channels: readonly ArrayLike<number>[], sampleRate: number): Uint8Array<ArrayBuffer> {
  const count = channels.length;
  const frames = channels[0]?.length ?? 0;
  const dataSize = frames * count * 2;
  const bytes = new Uint8Array(HEADER_BYTES + dataSize);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) bytes[at + i] = s.charCodeAt(i);
  };
  text(0, "RIFF");
  view.setUint32(4, 36 + dataSize, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, count, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * count * 2, true);
  view.setUint16(32, count * 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, dataSize, true);
  if (LITTLE_ENDIAN) {
    // Straight into a 16-bit view: a per-sample DataView call made a three-minute loop take a second.
    const samples = new Int16Array(bytes.buffer, HEADER_BYTES, frames * count);
    for (let c = 0; c < count; c++) {
      const channel = channels[c]!;
      for (let frame = 0, at = c; frame < frames; frame++, at += count) samples[at] = pcm16(channel[frame] ?? 0);
    }
    return bytes;
  }
  let at = HEADER_BYTES;
  for (let frame = 0; frame < frames; frame++) {
    for (let c = 0; c < count; c++) {
      view.setInt16(at, pcm16(channels[c]![frame] ?? 0), true);
      at += 2;
    }
  }
  return bytes;
}
