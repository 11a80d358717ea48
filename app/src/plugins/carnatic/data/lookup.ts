// Finding table rows by a header value as written: Todi, "Misra Chapu", TODI all find their row.
import { hindustaniRagaTable, taalTable, type HindustaniRagaInfo, type TaalInfo } from "./hindustani";
import { ragaTable, type RagaInfo } from "./ragas";
import { defaultSwaraVariant } from "./swaras";
import { talaTable, type TalaInfo } from "./talas";

/** Lower case, with everything but a-z and 0-9 removed. */
export function normKey(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]/g, "");
}

interface Row {
  name?: string;
  aliases?: string[];
}

/** Normalised key → row, by row key, then name, then aliases; a later entry wins. "_meta" is no row. */
export function buildLookup<T extends Row>(table: Readonly<Record<string, T>>): ReadonlyMap<string, T> {
  const map = new Map<string, T>();
  for (const [key, row] of Object.entries(table)) {
    if (key === "_meta") continue;
    map.set(normKey(key), row);
    if (typeof row.name === "string") map.set(normKey(row.name), row);
    if (Array.isArray(row.aliases)) for (const alias of row.aliases) map.set(normKey(alias), row);
  }
  return map;
}

export const ragaByKey: ReadonlyMap<string, RagaInfo> = buildLookup(ragaTable);
export const talaByKey: ReadonlyMap<string, TalaInfo> = buildLookup(talaTable);
export const hindustaniRagaByKey: ReadonlyMap<string, HindustaniRagaInfo> = buildLookup(hindustaniRagaTable);
export const taalByKey: ReadonlyMap<string, TaalInfo> = buildLookup(taalTable);

/** Each table behind its one-key wrapper record. */
export const ragaData = { ragas: ragaTable };
export const talaData = { talas: talaTable };
export const hindustaniRagaData = { ragas: hindustaniRagaTable };
export const taalData = { taals: taalTable };

const stripOctave = (entry: string): string => entry.replace(/[+-]$/, "");

/** The variant a swara name stands for in a raga: a variant stays, a bare letter takes the raga's. */
export function resolveSwara(name: string, raga?: RagaInfo | null): string {
  if (name === "S" || name === "P" || /[0-9]$/.test(name)) return name;
  if (raga) {
    for (const list of [raga.arohanam, raga.avarohanam]) {
      for (const entry of list) {
        const plain = stripOctave(entry);
        if (plain.charAt(0) === name.charAt(0) && /[0-9]/.test(plain)) return plain;
      }
    }
  }
  return defaultSwaraVariant[name] ?? name;
}

/** The names a raga uses, in arohanam, avarohanam, anya order; empty for no raga. */
export function ragaSwaraSet(raga?: RagaInfo | null): Set<string> {
  const set = new Set<string>();
  if (!raga) return set;
  for (const list of [raga.arohanam, raga.avarohanam, raga.anya]) {
    if (Array.isArray(list)) for (const entry of list) set.add(stripOctave(String(entry)));
  }
  return set;
}
