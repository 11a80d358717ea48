// Naming and escaping shared by the file exports.
import { metaValue, provenanceKind, provenanceNote, provenanceTable, type ScoreMeta } from "../notation/score";

/** A file name stem for the block: its kriti, else its raga, else "score", safe characters only. */
export function exportFileStem(meta: ScoreMeta): string {
  const name = metaValue(meta, "kriti") ?? metaValue(meta, "raga") ?? "score";
  return name.replace(/[^A-Za-z0-9_-]+/g, "-");
}

/** Text for XML content: the three markup characters escaped, and the C0 controls that XML 1.0
 *  cannot hold at all (all but tab, line feed and carriage return) left out. */
export function escapeXml(text: string): string {
  return text
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F]/g, "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;");
}

/** Pitch class 0-11 of a MIDI note, also of a note below 0 (a swara six octaves down). */
export function pitchClass(midi: number): number {
  return ((midi % 12) + 12) % 12;
}

/** x rounded to the nearest integer, halves upward. */
export const roundHalfUp = (x: number) => Math.floor(x + 0.5);

/** The block's provenance as the notated formats record it, or null when its kind is not known. */
export function provenanceText(meta: ScoreMeta): string | null {
  const kind = provenanceKind(meta);
  if (!Object.hasOwn(provenanceTable, kind)) return null;
  const note = provenanceNote(meta);
  let text = kind;
  if (note !== "") text += ` (${note})`;
  if (provenanceTable[kind]!.draft) text += " — DRAFT, not the traditional tune";
  return text;
}
