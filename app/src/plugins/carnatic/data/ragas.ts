// The Carnatic raga table: the 72 melakartas made by the standard rule, then the janya ragas.

export interface RagaInfo {
  name: string;
  type: "melakarta" | "janya";
  mela?: number;
  chakra?: number;
  chakraName?: string;
  parentMela?: number;
  arohanam: string[];
  avarohanam: string[];
  aliases?: string[];
  time?: string;
  mood?: string;
  pakad?: string;
  anya?: string[];
  notes?: string;
}

export const chakraNames = [
  "Indu",
  "Netra",
  "Agni",
  "Veda",
  "Bana",
  "Rutu",
  "Rishi",
  "Vasu",
  "Brahma",
  "Disi",
  "Rudra",
  "Aditya",
] as const;

const RG_PAIRS = [
  ["R1", "G1"],
  ["R1", "G2"],
  ["R1", "G3"],
  ["R2", "G2"],
  ["R2", "G3"],
  ["R3", "G3"],
] as const;

const DN_PAIRS = [
  ["D1", "N1"],
  ["D1", "N2"],
  ["D1", "N3"],
  ["D2", "N2"],
  ["D2", "N3"],
  ["D3", "N3"],
] as const;

/** Melakarta names in mela order; an entry with a key has a row key other than its lower-cased name. */
const MELA_NAMES: readonly (string | readonly [name: string, key: string])[] = [
  "Kanakangi",
  "Ratnangi",
  "Ganamurti",
  "Vanaspati",
  "Manavati",
  "Tanarupi",
  "Senavati",
  ["Hanumatodi (Todi)", "hanumatodi"],
  "Dhenuka",
  "Natakapriya",
  "Kokilapriya",
  "Rupavati",
  "Gayakapriya",
  "Vakulabharanam",
  "Mayamalavagowla",
  "Chakravakam",
  "Suryakantam",
  "Hatakambari",
  "Jhankaradhvani",
  "Natabhairavi",
  "Keeravani",
  "Kharaharapriya",
  "Gaurimanohari",
  "Varunapriya",
  "Mararanjani",
  "Charukesi",
  "Sarasangi",
  "Harikambhoji",
  ["Dheerasankarabharanam (Shankarabharanam)", "sankarabharanam"],
  "Naganandini",
  "Yagapriya",
  "Ragavardhini",
  "Gangeyabhushani",
  "Vagadheesvari",
  "Sulini",
  "Chalanata",
  "Salagam",
  "Jalarnavam",
  "Jhalavarali",
  "Navaneetam",
  "Pavani",
  "Raghupriya",
  "Gavambhodi",
  "Bhavapriya",
  "Shubhapantuvarali",
  "Shadvidhamargini",
  "Suvarnangi",
  "Divyamani",
  "Dhavalambari",
  "Namanarayani",
  ["Kamavardhani (Pantuvarali)", "pantuvarali"],
  "Ramapriya",
  "Gamanashrama",
  "Vishwambhari",
  "Shyamalangi",
  ["Shanmukhapriya (Shanmukhapriya)", "shanmukhapriya"],
  "Simhendramadhyamam",
  "Hemavati",
  "Dharmavati",
  "Neetimati",
  "Kantamani",
  "Rishabhapriya",
  "Latangi",
  ["Vachaspati (Vachaspati)", "vachaspati"],
  ["Mechakalyani (Kalyani)", "kalyani"],
  "Chitrambari",
  "Sucharitra",
  "Jyotiswarupini",
  "Dhatuvardhani",
  "Nasikabhushani",
  "Kosalam",
  "Rasikapriya",
];

type Descriptive = Pick<RagaInfo, "aliases" | "time" | "mood" | "pakad" | "anya" | "notes">;

/** The melakartas that carry descriptive fields, by mela number. */
const MELA_EXTRAS: Readonly<Record<number, Descriptive>> = {
  8: { aliases: ["Todi"], time: "Morning", mood: "Pathos, devotion" },
  15: { time: "Morning", mood: "Serene, devotional (beginner’s raga)" },
  20: { mood: "Pathos, pathos-devotion" },
  22: { mood: "Pathos, longing", pakad: "S R2 G2 M1 P D2 N2 · N2 D2 P M1 G2 R2 S" },
  26: { mood: "Pathos" },
  28: { time: "Evening", pakad: "S R2 G3 M1 P D2 N2 · N2 D2 P M1 G3 R2 S" },
  29: { aliases: ["Shankarabharanam", "Sankarabharanam"], time: "Evening", mood: "Majestic, devotional" },
  51: { aliases: ["Pantuvarali"], mood: "Devotional, pathos" },
  56: { aliases: ["Shanmukhapriya"], mood: "Pathos" },
  57: { mood: "Serene, weighty" },
  64: { aliases: ["Vachaspati"], time: "Evening" },
  65: { aliases: ["Kalyani"], time: "Evening", mood: "Majestic, auspicious" },
};

/** The scale of mela m (1-72): S, the R/G pair, Ma, P, the D/N pair, upper S. */
export function melakartaScale(m: number): string[] {
  const i = m - 1;
  const ma = m <= 36 ? "M1" : "M2";
  const [r, g] = RG_PAIRS[Math.floor((i % 36) / 6)]!;
  const [d, n] = DN_PAIRS[i % 6]!;
  return ["S", r, g, ma, "P", d, n, "S"];
}

function melakartaRow(m: number): [string, RagaInfo] {
  const entry = MELA_NAMES[m - 1]!;
  const [name, key] = typeof entry === "string" ? [entry, entry.toLowerCase()] : entry;
  const chakra = Math.floor((m - 1) / 6) + 1;
  const arohanam = melakartaScale(m);
  const row: RagaInfo = {
    name,
    type: "melakarta",
    mela: m,
    chakra,
    chakraName: chakraNames[chakra - 1]!,
    arohanam,
    avarohanam: [...arohanam].reverse(),
    ...MELA_EXTRAS[m],
  };
  return [key, row];
}

const scale = (text: string): string[] => text.split(" ");

function janya(
  name: string,
  parentMela: number,
  arohanam: string,
  avarohanam: string,
  extras: Descriptive = {},
): RagaInfo {
  return { name, type: "janya", parentMela, arohanam: scale(arohanam), avarohanam: scale(avarohanam), ...extras };
}

const JANYA_ROWS: Readonly<Record<string, RagaInfo>> = {
  mohanam: janya("Mohanam", 28, "S R2 G3 P D2 S", "S D2 P G3 R2 S", {
    mood: "Joyful, auspicious",
    pakad: "S R2 G3 P D2 · G3 R2 S D2 S",
  }),
  hamsadhwani: janya("Hamsadhwani", 29, "S R2 G3 P N3 S", "S N3 P G3 R2 S", {
    mood: "Auspicious (beginnings)",
    pakad: "S R2 G3 P N3 · G3 R2 S N3 S",
  }),
  hindolam: janya("Hindolam", 20, "S G2 M1 D1 N2 S", "S N2 D1 M1 G2 S", {
    mood: "Meditative",
    pakad: "S G2 M1 D1 N2 · N2 D1 M1 G2 S",
  }),
  madhyamavati: janya("Madhyamavati", 22, "S R2 M1 P N2 S", "S N2 P M1 R2 S", {
    mood: "Auspicious (mangalam)",
    pakad: "S R2 M1 P N2 · N2 P M1 R2 S",
  }),
  suddhasaveri: janya("Suddha Saveri", 29, "S R2 M1 P D2 S", "S D2 P M1 R2 S", {
    pakad: "S R2 M1 P D2 · D2 P M1 R2 S",
  }),
  abhogi: janya("Abhogi", 22, "S R2 G2 M1 D2 S", "S D2 M1 G2 R2 S", { pakad: "S R2 G2 M1 D2 · D2 M1 G2 R2 S" }),
  sriranjani: janya("Sriranjani", 22, "S R2 G2 M1 D2 N2 S", "S N2 D2 M1 G2 R2 S", {
    pakad: "S R2 G2 M1 D2 N2 · M1 G2 R2 S",
  }),
  arabhi: janya("Arabhi", 29, "S R2 M1 P D2 S", "S N3 D2 P M1 G3 R2 S", {
    pakad: "S R2 M1 P D2 S · S N3 D2 P M1 G3 R2 S",
  }),
  bilahari: janya("Bilahari", 29, "S R2 G3 P D2 S", "S N3 D2 P M1 G3 R2 S", {
    time: "Morning",
    mood: "Joyful",
    pakad: "S R2 G3 P D2 S · S N3 D2 P M1 G3 R2 S",
  }),
  saveri: janya("Saveri", 15, "S R1 M1 P D1 S", "S N3 D1 P M1 G3 R1 S", {
    mood: "Devotional, pathos",
    pakad: "S R1 M1 P D1 · P M1 G3 R1 S",
  }),
  kambhoji: janya("Kambhoji", 28, "S R2 G3 M1 P D2 S", "S N2 D2 P M1 G3 R2 S", {
    anya: ["N3"],
    time: "Evening",
    pakad: "S R2 G3 M1 P D2 · P D2 S · D2 P M1 G3 R2 S",
    notes: "Bhashanga; kakali nishadam (N3) appears as a special phrase (e.g. S N3 P D2 S).",
  }),
  bhairavi: janya("Bhairavi", 20, "S G2 R2 G2 M1 P D2 N2 S", "S N2 D1 P M1 G2 R2 S", {
    anya: ["D2"],
    mood: "Devotion, pathos",
    pakad: "S G2 R2 G2 M1 P · N2 D1 P M1 G2 R2 S",
    notes:
      "Bhashanga; chatushruti dhaivatam (D2) is anya in arohanam, suddha dhaivatam (D1) in avarohanam. Arohanam is vakra.",
  }),
  sri: janya("Sri", 22, "S R2 M1 P N2 S", "S N2 P D2 N2 P M1 R2 G2 R2 S", {
    mood: "Auspicious, mangalam",
    pakad: "S R2 M1 P N2 S · N2 P M1 R2 G2 R2 S",
    notes: "Vakra rakti raga; avarohanam is vakra. Swaras: S R2 G2 M1 P D2 N2.",
  }),
  nata: janya("Nata (Nattai)", 36, "S R3 G3 M1 P D3 N3 S", "S N3 P M1 G3 M1 R3 S", {
    mood: "Heroic, auspicious",
    pakad: "S R3 G3 M1 P · D3 N3 P · M1 G3 M1 R3 S",
    notes: "Ghana raga; avarohanam is vakra.",
  }),
  varali: janya("Varali", 39, "S G1 R1 G1 M2 P D1 N3 S", "S N3 D1 P M2 G1 R1 S", {
    pakad: "S G1 R1 G1 M2 P · D1 N3 S · N3 D1 P M2 G1 R1 S",
    notes: "Arohanam is vakra. Swaras: S R1 G1 M2 P D1 N3.",
  }),
  gaula: janya("Gaula", 15, "S R1 M1 P N3 S", "S N3 P M1 R1 G3 M1 R1 S", {
    notes: "Ghana raga; avarohanam is vakra. Swaras: S R1 G3 M1 P N3.",
  }),
  abheri: janya("Abheri", 22, "S G2 M1 P N2 S", "S N2 D2 P M1 G2 R2 S", {
    mood: "Devotional, yearning",
    pakad: "S G2 M1 P N2 S · N2 D2 P M1 G2 R2 S",
    notes: "Modern Abheri (D2). The older/traditional form uses suddha dhaivatam (D1) — verify per school.",
  }),
  anandabhairavi: janya("Anandabhairavi", 20, "S G2 R2 G2 M1 P D2 P S", "S N2 D2 P M1 G2 R2 S", {
    anya: ["G3", "N3"],
    mood: "Compassion, soothing",
    pakad: "P G2 R2 G2 M1 P · N2 D2 P M1 G2 R2 S",
    notes: "Bhashanga; antara gandhara (G3) and kakali nishada (N3) appear as anya swaras.",
  }),
};

/** Row key → raga: the melakartas in mela order, then the janyas. */
export const ragaTable: Readonly<Record<string, RagaInfo>> = Object.fromEntries([
  ...Array.from({ length: 72 }, (_, i) => melakartaRow(i + 1)),
  ...Object.entries(JANYA_ROWS),
]);
