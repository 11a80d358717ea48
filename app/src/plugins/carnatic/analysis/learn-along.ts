// The learn-along player's arithmetic: clock text of media times, the A–B region in samples and the
// follow-along label of a pitch.

/** m:ss.t of a media time; an en dash when unset. */
export function clockText(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds)) return "–";
  // Counted in whole tenths: 4.3 - 4 is 0.2999… in binary and would read 4.2.
  const tenths = Math.floor(seconds * 10 + 1e-6);
  const whole = Math.floor(tenths / 10);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}.${tenths % 10}`;
}

/** The region of A–B in samples at `rate`: the whole recording for unset marks, never empty. */
export function regionBounds(a: number | null, b: number | null, count: number, rate = 16000): [start: number, end: number] {
  const start = a == null ? 0 : Math.floor(a * rate);
  const end = b == null ? count : Math.floor(b * rate);
  return [Math.max(0, Math.min(start, count - 1)), Math.min(count, Math.max(start + 1, end))];
}

export const FOLLOW_LABELS = ["S", "R₁", "R₂", "G₂", "G₃", "M₁", "M₂", "P", "D₁", "D₂", "N₂", "N₃"] as const;

/** The pitch class of a frequency against Sa and its label with "+"/"-" per octave; null when unvoiced. */
export function followLabel(hz: number, sa: number): { pc: number; text: string } | null {
  if (!(hz > 0)) return null;
  const semi = Math.round(12 * Math.log2(hz / sa));
  const pc = ((semi % 12) + 12) % 12;
  const octave = Math.floor(semi / 12);
  return { pc, text: FOLLOW_LABELS[pc]! + (octave > 0 ? "+".repeat(octave) : "-".repeat(-octave)) };
}
