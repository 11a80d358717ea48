// The Carnatic tala table and what is read off a tala: beat counts, the kriya, summary texts.

export interface TalaInfo {
  name: string;
  /** The full suladi name; the chapu talas have none. */
  system?: string;
  /** "laghu:N", "drutam" or "anudrutam". */
  angas?: string[];
  /** Beat groups joined by "+", for the chapu talas. */
  pattern?: string;
  aksharas: number;
}

const suladi = (name: string, system: string, angas: string[], aksharas: number): TalaInfo => ({
  name,
  system,
  angas,
  aksharas,
});

export const talaTable: Readonly<Record<string, TalaInfo>> = {
  adi: suladi("Adi", "Chatushra-jaati Triputa", ["laghu:4", "drutam", "drutam"], 8),
  rupaka: suladi("Rupaka", "Suladi Rupaka", ["drutam", "laghu:4"], 6),
  triputa: suladi("Triputa", "Tishra-jaati Triputa", ["laghu:3", "drutam", "drutam"], 7),
  jhampa: suladi("Jhampa", "Misra-jaati Jhampa", ["laghu:7", "anudrutam", "drutam"], 10),
  matya: suladi("Matya", "Chatushra-jaati Matya", ["laghu:4", "drutam", "laghu:4"], 10),
  dhruva: suladi("Dhruva", "Chatushra-jaati Dhruva", ["laghu:4", "drutam", "laghu:4", "laghu:4"], 14),
  ata: suladi("Ata", "Khanda-jaati Ata", ["laghu:5", "laghu:5", "drutam", "drutam"], 14),
  eka: suladi("Eka", "Chatushra-jaati Eka", ["laghu:4"], 4),
  misra_chapu: { name: "Misra Chapu", pattern: "3 + 4", aksharas: 7 },
  khanda_chapu: { name: "Khanda Chapu", pattern: "2 + 3", aksharas: 5 },
};

const LAGHU = "laghu:";

function angaBeats(anga: string): number {
  if (anga.startsWith(LAGHU)) return Number.parseInt(anga.slice(LAGHU.length), 10) || 0;
  if (anga.startsWith("drutam")) return 2;
  if (anga.startsWith("anudrutam")) return 1;
  return 0;
}

/** Beats of each anga (or of each pattern group); empty for no tala. */
export function talaAngaCounts(tala?: TalaInfo | null): number[] {
  if (!tala) return [];
  if (Array.isArray(tala.angas)) return tala.angas.map(angaBeats).filter((n) => n > 0);
  if (typeof tala.pattern === "string") {
    return tala.pattern
      .split("+")
      .map((part) => Number.parseInt(part.trim(), 10))
      .filter((n) => n > 0);
  }
  return [];
}

const CLAP = "👏";
const WAVE = "✋";

/** The hand pattern, one gesture per akshara: a clap, finger counts, a wave, or a dot for a chapu beat. */
export function talaGestures(tala?: TalaInfo | null): string[] {
  if (!tala) return [];
  if (!Array.isArray(tala.angas)) return talaAngaCounts(tala).flatMap((c) => [CLAP, ...Array<string>(c - 1).fill("·")]);
  return tala.angas.flatMap((anga) => {
    if (anga.startsWith(LAGHU)) {
      const beats = angaBeats(anga);
      return [CLAP, ...Array.from({ length: Math.max(0, beats - 1) }, (_, k) => String(k + 2))];
    }
    if (anga.startsWith("drutam")) return [CLAP, WAVE];
    if (anga.startsWith("anudrutam")) return [CLAP];
    return [];
  });
}

/** "Laghu-1, Drutam-2" for Adi: each anga kind with its count, in order of first appearance. */
export function talaAngaSummary(tala?: TalaInfo | null): string {
  if (!tala || !Array.isArray(tala.angas)) return "";
  const counts = new Map<string, number>();
  for (const anga of tala.angas) {
    const kind = anga.split(":")[0]!;
    counts.set(kind, (counts.get(kind) ?? 0) + 1);
  }
  return [...counts].map(([kind, n]) => `${kind.charAt(0).toUpperCase()}${kind.slice(1)}-${n}`).join(", ");
}

/** "4 + 2 + 2 = 8" for Adi; a single count stands alone. */
export function talaCountText(tala?: TalaInfo | null): string {
  const counts = talaAngaCounts(tala);
  if (counts.length === 0) return "";
  if (counts.length === 1) return String(counts[0]);
  return `${counts.join(" + ")} = ${counts.reduce((a, b) => a + b, 0)}`;
}
