// The raga reference's view of the tables: which ragas a filter keeps, each raga's description line,
// the compositions known in each raga, and the moods to filter by.
import { composerShort, kritiList } from "./kritis";
import { normKey, ragaByKey } from "./lookup";
import { ragaTable, type RagaInfo } from "./ragas";

export interface RagaFilter {
  /** Lower case. */
  text: string;
  kind: "all" | "melakarta" | "janya";
  /** 0 for every chakra. */
  chakra: number;
  /** Empty for every mood. */
  mood: string;
}

export const referenceRagas = (): [key: string, raga: RagaInfo][] => Object.entries(ragaTable).filter(([key]) => key !== "_meta");

export function ragaMatches(raga: RagaInfo, filter: RagaFilter): boolean {
  if (filter.kind !== "all" && raga.type !== filter.kind) return false;
  if (filter.chakra !== 0 && raga.chakra !== filter.chakra) return false;
  if (filter.mood !== "" && raga.mood !== filter.mood) return false;
  return [raga.name, raga.type, raga.mood ?? "", raga.time ?? ""].join(" ").toLowerCase().includes(filter.text);
}

/** Kind, mela, chakra, time and mood, as far as the raga has them. */
export function ragaInfoLine(raga: RagaInfo): string {
  return [
    raga.type,
    raga.mela ? `mela ${raga.mela}` : "",
    raga.chakraName ? `Chakra ${raga.chakra ?? ""} ${raga.chakraName}` : "",
    raga.time ?? "",
    raga.mood ?? "",
  ]
    .filter(Boolean)
    .join(" · ");
}

/** normKey of a raga's display name → "Kriti (Composer)" texts, in list order. */
export function kritiIndex(): Map<string, string[]> {
  const index = new Map<string, string[]>();
  for (const kriti of kritiList) {
    const display = ragaByKey.get(normKey(kriti.raga))?.name ?? kriti.raga;
    const key = normKey(display);
    index.set(key, [...(index.get(key) ?? []), `${kriti.name} (${composerShort(kriti.composer)})`]);
  }
  return index;
}

export function ragaMoods(): string[] {
  const moods = new Set(referenceRagas().map(([, r]) => r.mood ?? "").filter(Boolean));
  return [...moods].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}
