// The one way from the plugin to the native sound commands. The window carries a call with bytes
// as a request of its own and other calls through the message handler, so two calls sent back to
// back can arrive in either order: a stop sent during a long upload would be served before the play
// it was meant to end. Each command therefore waits until the previous one has settled.

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface SoundCommands {
  /** Stops every sound and plays this WAV. */
  play(bytes: Uint8Array): Promise<void>;
  /** Plays this WAV beside whatever plays. */
  playBackground(bytes: Uint8Array): Promise<void>;
  /** Stops every sound. */
  stop(): Promise<void>;
  /** Settles once every command sent so far has: a command sent then goes out at once. */
  settled(): Promise<void>;
}

export function soundCommandChain(invoke: () => Invoke | null): SoundCommands {
  let last: Promise<unknown> = Promise.resolve();
  const send = (command: string, args?: Record<string, unknown>): Promise<void> => {
    const run = last.then(async () => {
      const call = invoke();
      if (!call) throw "the music plugin is not registered";
      await call(command, args);
    });
    last = run.catch(() => undefined);
    return run;
  };
  return {
    play: (bytes) => send("play_audio", { bytes }),
    playBackground: (bytes) => send("play_audio_bg", { bytes }),
    stop: () => send("stop_audio"),
    settled: () => last.then(() => undefined),
  };
}
