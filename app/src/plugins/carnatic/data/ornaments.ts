// Gamaka symbols and konnakkol jathi syllables.

export interface GamakaInfo {
  name: string;
  desc: string;
}

export const gamakaTable: Readonly<Record<string, GamakaInfo>> = {
  "~": { name: "Kampita", desc: "oscillation around the svara (the common gamaka)" },
  "^": { name: "Sphurita", desc: "a quick grace flick up, then settle" },
  "/": { name: "Jaru ↑ (slide up)", desc: "glide up into the svara from below" },
  "\\": { name: "Jaru ↓ (slide down)", desc: "glide down into the svara from above" },
  w: { name: "Andola", desc: "slow, wide oscillation" },
};

export const jathiTable: Readonly<Record<number, readonly string[]>> = {
  3: ["Ta", "Ki", "Ta"],
  4: ["Ta", "Ka", "Dhi", "Mi"],
  5: ["Ta", "Ka", "Ta", "Ki", "Ta"],
  6: ["Ta", "Ki", "Ta", "Ta", "Ki", "Ta"],
  7: ["Ta", "Ki", "Ta", "Ta", "Ka", "Dhi", "Mi"],
  8: ["Tha", "Ka", "Tha", "Ri", "Ki", "Ta", "Tha", "Ka"],
  9: ["Ta", "Ka", "Dhi", "Mi", "Ta", "Ka", "Ta", "Ki", "Ta"],
};

/** The most pulses a jathi expands to; a larger count is no jathi (a typo must not stall the page). */
export const MAX_JATHI_PULSES = 64;

const CHATUSRA = ["Ta", "Ka", "Dhi", "Mi"] as const;

/** The syllables of n pulses: the table's row, else Ta Ka Dhi Mi repeated; nothing beyond the bound. */
export function jathiSyllables(n: number): string[] {
  const row = jathiTable[n];
  if (row) return [...row];
  if (!Number.isInteger(n) || n <= 0 || n > MAX_JATHI_PULSES) return [];
  return Array.from({ length: n }, (_, i) => CHATUSRA[i % 4]!);
}
