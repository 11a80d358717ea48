// Reading the samples of plain PCM WAV files straight from their bytes. The separator's files are
// such files, and handing them to the browser's decoder cost far more than reading them here: it
// copies the bytes, converts them on its own thread and resamples to the context's rate. Anything
// this reader does not take (compressed formats, odd sample sizes, damaged files) is left to the
// browser's decoder, so it answers null rather than guessing.

const FORMAT_PCM = 1;
const FORMAT_FLOAT = 3;
const FORMAT_EXTENSIBLE = 0xfffe;

/** Where a WAV's samples are and how they are stored. */
export interface WavLayout {
  sampleRate: number;
  channels: number;
  frames: number;
  /** Bytes per sample: 2, 3 or 4. */
  bytesPerSample: number;
  float: boolean;
  /** Offset of the first sample in the file's bytes. */
  dataOffset: number;
}

const ascii = (bytes: Uint8Array, at: number) => String.fromCharCode(bytes[at]!, bytes[at + 1]!, bytes[at + 2]!, bytes[at + 3]!);

/** The layout of a PCM (16-, 24-, 32-bit integer) or 32-bit float WAV, or null for anything else. */
export function wavLayout(bytes: Uint8Array): WavLayout | null {
  if (bytes.length < 12 || ascii(bytes, 0) !== "RIFF" || ascii(bytes, 8) !== "WAVE") return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let format: Omit<WavLayout, "frames" | "dataOffset"> | null = null;
  // Chunks are padded to an even length.
  for (let at = 12; at + 8 <= bytes.length; at += 8 + view.getUint32(at + 4, true) + (view.getUint32(at + 4, true) & 1)) {
    const id = ascii(bytes, at);
    const size = view.getUint32(at + 4, true);
    if (id === "fmt ") {
      if (size < 16 || at + 8 + size > bytes.length) return null;
      format = formatOf(view, at + 8, size);
      if (!format) return null;
    } else if (id === "data") {
      if (!format || at + 8 + size > bytes.length) return null;
      const frameBytes = format.channels * format.bytesPerSample;
      if (size % frameBytes !== 0) return null;
      return { ...format, frames: size / frameBytes, dataOffset: at + 8 };
    }
  }
  return null;
}

function formatOf(view: DataView, at: number, size: number): Omit<WavLayout, "frames" | "dataOffset"> | null {
  let tag = view.getUint16(at, true);
  const channels = view.getUint16(at + 2, true);
  const sampleRate = view.getUint32(at + 4, true);
  const bits = view.getUint16(at + 14, true);
  if (tag === FORMAT_EXTENSIBLE) {
    // The sub-format GUID's first two bytes carry the plain format tag.
    if (size < 40 || view.getUint16(at + 18, true) !== bits) return null;
    tag = view.getUint16(at + 24, true);
  }
  const float = tag === FORMAT_FLOAT;
  if (!(tag === FORMAT_PCM && (bits === 16 || bits === 24 || bits === 32)) && !(float && bits === 32)) return null;
  if (channels === 0 || sampleRate === 0) return null;
  return { sampleRate, channels, bytesPerSample: bits / 8, float };
}

/** Sample reader for one stored form: the value of the sample at a byte offset, in −1..1. */
function sampleReader(view: DataView, layout: WavLayout): (at: number) => number {
  if (layout.float) return (at) => view.getFloat32(at, true);
  if (layout.bytesPerSample === 2) return (at) => view.getInt16(at, true) / 32768;
  if (layout.bytesPerSample === 3) return (at) => ((view.getUint8(at) | (view.getUint8(at + 1) << 8) | (view.getInt8(at + 2) << 16)) / 8388608);
  return (at) => view.getInt32(at, true) / 2147483648;
}

/**
 * Fills `out` with the mean of the given channels of the file, frame by frame (one channel: its
 * samples as they are). `out` holds the file's frames; frames past its end are not read.
 */
export function readWavMix(bytes: Uint8Array, layout: WavLayout, channels: readonly number[], out: Float32Array): void {
  const frames = Math.min(out.length, layout.frames);
  const stride = layout.channels * layout.bytesPerSample;
  const base = bytes.byteOffset + layout.dataOffset;
  if (layout.bytesPerSample === 2 && !layout.float && base % 2 === 0 && LITTLE_ENDIAN) {
    // The common case without a call per sample: 16-bit samples through a typed view.
    const samples = new Int16Array(bytes.buffer, base, frames * layout.channels);
    const step = layout.channels;
    if (channels.length === 1) {
      for (let f = 0, i = channels[0]!; f < frames; f++, i += step) out[f] = samples[i]! / 32768;
    } else {
      const [a, b] = channels as [number, number];
      for (let f = 0, i = 0; f < frames; f++, i += step) out[f] = (samples[i + a]! / 32768 + samples[i + b]! / 32768) * 0.5;
    }
    return;
  }
  const read = sampleReader(new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength), layout);
  for (let f = 0, at = layout.dataOffset; f < frames; f++, at += stride) {
    let sum = 0;
    for (const c of channels) sum += read(at + c * layout.bytesPerSample);
    out[f] = channels.length === 1 ? sum : sum / channels.length;
  }
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
