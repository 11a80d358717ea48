// One searchable list of raga scales (Carnatic and Hindustani) as sets of semitones above Sa, for
// the tools that pick "a scale" rather than a raga.
import { hindustaniRagaTable, type HindustaniRagaInfo } from "./hindustani";
import { ragaSwaraSet } from "./lookup";
import { ragaTable, type RagaInfo } from "./ragas";
import { hindustaniSemitones, swaraSemitones } from "./swaras";

export interface RagaScale {
  name: string;
  /** Distinct semitones 0-11, ascending. */
  semis: number[];
  /** The table entry: a Hindustani one has no arohanam. */
  raga: RagaInfo | HindustaniRagaInfo;
}

const distinctAscending = (values: readonly (number | undefined)[]) =>
  [...new Set(values.filter((v): v is number => v !== undefined))].sort((a, b) => a - b);

/** Every raga with at least four distinct swaras, Hindustani ones marked "(H)", sorted by name. */
export function ragaScaleList(): RagaScale[] {
  const list: RagaScale[] = [];
  for (const [key, raga] of Object.entries(ragaTable)) {
    if (key === "_meta") continue;
    const semis = distinctAscending([...ragaSwaraSet(raga)].map((name) => swaraSemitones[name.replace(/[+-]$/, "")]));
    if (semis.length >= 4) list.push({ name: raga.name || key, semis, raga });
  }
  for (const [key, raga] of Object.entries(hindustaniRagaTable)) {
    if (key === "_meta") continue;
    const names = [...raga.aroha, ...raga.avaroha].map((n) => n.replace(/[+-]/g, ""));
    const semis = distinctAscending(names.map((n) => hindustaniSemitones[n]));
    if (semis.length >= 4) list.push({ name: `${raga.name || key} (H)`, semis, raga });
  }
  return list.sort((x, y) => x.name.localeCompare(y.name));
}
