// The microphone recorder's audio-thread half: copies of input channel 0, handed to the page in
// chunks of 4096 frames as the script processor hands them. Loaded by its address from the page's
// own files (see RECORDER_WORKLET_URL), so it needs nothing more than the page's script policy.
import { RECORDER_CHUNK, RECORDER_PROCESSOR } from "./recorder-chunk";

// The audio-thread scope's own names, which the page's libraries do not declare.
declare const AudioWorkletProcessor: { new (): { readonly port: MessagePort } };
declare function registerProcessor(name: string, processor: new () => object): void;

class RecorderProcessor extends AudioWorkletProcessor {
  private chunk = new Float32Array(RECORDER_CHUNK);
  private filled = 0;

  process(inputs: Float32Array[][]): boolean {
    // An input with no channels (nothing connected yet) is a quantum of silence, as the script
    // processor would hand it: the take keeps the length of the time that passed.
    const channel = inputs[0]?.[0];
    const frames = channel?.length ?? 128;
    for (let at = 0; at < frames; ) {
      const count = Math.min(frames - at, RECORDER_CHUNK - this.filled);
      if (channel) this.chunk.set(channel.subarray(at, at + count), this.filled);
      else this.chunk.fill(0, this.filled, this.filled + count);
      this.filled += count;
      at += count;
      if (this.filled === RECORDER_CHUNK) {
        this.port.postMessage(this.chunk, [this.chunk.buffer]);
        this.chunk = new Float32Array(RECORDER_CHUNK);
        this.filled = 0;
      }
    }
    return true;
  }
}

registerProcessor(RECORDER_PROCESSOR, RecorderProcessor);
