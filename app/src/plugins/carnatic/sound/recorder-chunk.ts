// What the recorder's page half and its audio-thread half agree on.

/** Frames per chunk of a take, whichever node captures it. */
export const RECORDER_CHUNK = 4096;
/** The name the audio-thread half registers its processor under. */
export const RECORDER_PROCESSOR = "quorin-recorder";
/** Where the page serves the audio-thread half (built from recorder-worklet.ts). */
export const RECORDER_WORKLET_URL = "/assets/recorder-worklet.js";
