import { describe, expect, it } from "vitest";
import { encodeWav } from "../../src/plugins/carnatic/sound/wav";
import { readWavMix, wavLayout } from "../../src/plugins/carnatic/sound/wav-read";

interface Fixture {
  tag?: number;
  bits: number;
  channels?: number;
  /** Sub-format tag of an extensible header. */
  sub?: number;
  /** Chunks before "fmt " and between it and "data": [id, length]. */
  before?: [string, number][];
  between?: [string, number][];
  data: number[];
  /** Declared length of the data chunk, when it should differ from the bytes present. */
  declared?: number;
}

/** A WAV file with the given header and raw sample bytes; chunk bodies padded to even lengths. */
function wavFile(f: Fixture): Uint8Array {
  const out: number[] = [];
  const u16 = (v: number) => out.push(v & 255, (v >> 8) & 255);
  const u32 = (v: number) => out.push(v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255);
  const id = (s: string) => out.push(...Array.from(s, (ch) => ch.charCodeAt(0)));
  const chunk = ([name, length]: [string, number]) => {
    id(name);
    u32(length);
    out.push(...new Array(length + (length & 1)).fill(7));
  };
  const channels = f.channels ?? 1;
  id("RIFF");
  u32(0);
  id("WAVE");
  f.before?.forEach(chunk);
  id("fmt ");
  const extensible = f.sub !== undefined;
  u32(extensible ? 40 : 16);
  u16(f.tag ?? (extensible ? 0xfffe : 1));
  u16(channels);
  u32(44100);
  u32((44100 * channels * f.bits) / 8);
  u16((channels * f.bits) / 8);
  u16(f.bits);
  if (extensible) {
    u16(22);
    u16(f.bits);
    u32(3);
    u16(f.sub!);
    out.push(0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71);
  }
  f.between?.forEach(chunk);
  id("data");
  u32(f.declared ?? f.data.length);
  out.push(...f.data);
  return Uint8Array.from(out);
}

const le = (value: number, bytes: number) => Array.from({ length: bytes }, (_, i) => (value >> (8 * i)) & 255);
const float32 = (v: number) => Array.from(new Uint8Array(new Float32Array([v]).buffer));

function readAll(bytes: Uint8Array, channels: number[]): number[] {
  const layout = wavLayout(bytes)!;
  const out = new Float32Array(layout.frames);
  readWavMix(bytes, layout, channels, out);
  return Array.from(out);
}

describe("reading PCM WAV files", () => {
  it("reads what encodeWav writes, each channel alone or mixed", () => {
    const bytes = encodeWav([[0.5, -1, 0], [-0.5, 0.25, 1]], 44100);
    expect(wavLayout(bytes)).toEqual({ sampleRate: 44100, channels: 2, frames: 3, bytesPerSample: 2, float: false, dataOffset: 44 });
    expect(readAll(bytes, [0])).toEqual([16383 / 32768, -1, 0]);
    expect(readAll(bytes, [1])).toEqual([-0.5, 8191 / 32768, 32767 / 32768]);
    expect(readAll(bytes, [0, 1])).toEqual([Math.fround((16383 / 32768 - 0.5) / 2), Math.fround((-1 + 8191 / 32768) / 2), Math.fround(32767 / 65536)]);
  });

  it.each([
    ["16-bit", { bits: 16, data: [...le(-16384, 2), ...le(32767, 2)] }, [-0.5, 32767 / 32768]],
    ["24-bit", { bits: 24, data: [...le(-4194304, 3), ...le(8388607, 3)] }, [-0.5, 8388607 / 8388608]],
    ["32-bit", { bits: 32, data: [...le(-1073741824, 4), ...le(1 << 30, 4)] }, [-0.5, 0.5]],
    ["32-bit float", { tag: 3, bits: 32, data: [...float32(-0.25), ...float32(0.75)] }, [-0.25, 0.75]],
    ["extensible 24-bit", { sub: 1, bits: 24, data: [...le(4194304, 3), ...le(0, 3)] }, [0.5, 0]],
    ["extensible float", { sub: 3, bits: 32, data: [...float32(0.5), ...float32(-1)] }, [0.5, -1]],
  ] as [string, Fixture, number[]][])("reads %s samples", (_name, fixture, samples) => {
    expect(readAll(wavFile(fixture), [0])).toEqual(samples);
  });

  it("skips other chunks, padded to even lengths, and reads 16-bit data at an odd offset", () => {
    const bytes = wavFile({ bits: 16, before: [["LIST", 3]], between: [["fact", 4], ["junk", 1]], data: [...le(8192, 2), ...le(-8192, 2)] });
    const layout = wavLayout(bytes)!;
    expect(layout.frames).toBe(2);
    expect(readAll(bytes, [0])).toEqual([0.25, -0.25]);
    // The same file one byte into its buffer, so the samples are not 2-byte aligned.
    const shifted = new Uint8Array(bytes.length + 1);
    shifted.set(bytes, 1);
    expect(readAll(shifted.subarray(1), [0])).toEqual([0.25, -0.25]);
  });

  it.each([
    ["not RIFF", Uint8Array.from([..."RIFX\0\0\0\0WAVE"].map((c) => c.charCodeAt(0)))],
    ["compressed (A-law)", wavFile({ tag: 6, bits: 8, data: [1, 2] })],
    ["8-bit", wavFile({ bits: 8, data: [1, 2] })],
    ["64-bit float", wavFile({ tag: 3, bits: 64, data: new Array(8).fill(0) })],
    ["extensible holding another format", wavFile({ sub: 2, bits: 16, data: [0, 0] })],
    ["truncated data", wavFile({ bits: 16, data: [0, 0, 0, 0], declared: 8 })],
    ["a partial frame", wavFile({ bits: 16, channels: 2, data: [0, 0, 0, 0, 0, 0] })],
    ["no fmt chunk", encodeWav([[0]], 8000).subarray(0, 12)],
    ["data before fmt", Uint8Array.from([..."RIFF\0\0\0\0WAVEdata\0\0\0\0"].map((c) => c.charCodeAt(0)))],
  ])("leaves %s to the browser's decoder", (_name, bytes) => {
    expect(wavLayout(bytes)).toBeNull();
  });
});
