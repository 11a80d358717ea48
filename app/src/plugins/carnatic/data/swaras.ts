// Swara names and their pitches in semitones above Sa.

/** Carnatic swara names; the four shared pitches (R2 = G1, R3 = G2, D2 = N1, D3 = N2) are deliberate. */
export const swaraSemitones: Readonly<Record<string, number>> = {
  S: 0,
  R1: 1,
  R2: 2,
  R3: 3,
  G1: 2,
  G2: 3,
  G3: 4,
  M1: 5,
  M2: 6,
  P: 7,
  D1: 8,
  D2: 9,
  D3: 10,
  N1: 9,
  N2: 10,
  N3: 11,
};

/** The variant a bare letter stands for when no raga decides it. */
export const defaultSwaraVariant: Readonly<Record<string, string>> = {
  S: "S",
  R: "R2",
  G: "G3",
  M: "M1",
  P: "P",
  D: "D2",
  N: "N3",
};

/** Hindustani letters: lower case is komal, "M" tivra Ma and "m" shuddha Ma. */
export const hindustaniSemitones: Readonly<Record<string, number>> = {
  S: 0,
  r: 1,
  R: 2,
  g: 3,
  G: 4,
  m: 5,
  M: 6,
  P: 7,
  d: 8,
  D: 9,
  n: 10,
  N: 11,
};

/** Every Carnatic name a note may carry: the seven bare letters and the sixteen variants less S and P. */
export const validSwaraNames: ReadonlySet<string> = new Set([
  "S",
  "P",
  "R",
  "G",
  "M",
  "D",
  "N",
  "R1",
  "R2",
  "R3",
  "G1",
  "G2",
  "G3",
  "M1",
  "M2",
  "D1",
  "D2",
  "D3",
  "N1",
  "N2",
  "N3",
]);

/** Note spellings of Western pitch names, as semitones above C. */
export const noteLetterSemitones: Readonly<Record<string, number>> = {
  c: 0,
  "c#": 1,
  db: 1,
  d: 2,
  "d#": 3,
  eb: 3,
  e: 4,
  f: 5,
  "f#": 6,
  gb: 6,
  g: 7,
  "g#": 8,
  ab: 8,
  a: 9,
  "a#": 10,
  bb: 10,
  b: 11,
};

/** Pitch-class names for Western notes, sharps only. */
export const westernNoteNames = ["C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"] as const;
