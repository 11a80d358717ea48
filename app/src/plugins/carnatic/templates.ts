// The notation starters inserted at the caret and the note body of each composition.
import type { KritiInfo } from "./data/kritis";
import { fencedBlock } from "./notation/fence";

/** An empty section to fill in: its heading, a swara line and a lyric line. */
const sectionStub = (name: string): string[] => [`section: ${name}`, "Sw: ", "Sa: "];

const block = fencedBlock;

export const saraliTemplate = block("carnatic", [
  "raga: Mayamalavagowla",
  "tala: Adi",
  "type: Sarali Varisai",
  "",
  "S R G M | P D | N S+ ||",
  "S+ N D P | M G | R S ||",
]);

export const kritiScaffoldTemplate = block("carnatic", [
  "raga: ",
  "tala: Adi",
  "sruti: ",
  "composer: ",
  "kriti: ",
  "type: ",
  "language: ",
  "deity: ",
  "",
  ...sectionStub("Pallavi"),
  "// sangati: 1   (uncomment to stack numbered variations of the line above)",
  "",
  ...sectionStub("Anupallavi"),
  "",
  ...sectionStub("Charanam"),
]);

export const bandishScaffoldTemplate = block("hindustani", [
  "raga: Yaman",
  "taal: Teentaal",
  "tempo: 80",
  "sruti: ",
  "kriti: ",
  "composer: ",
  "mukhda: ",
  "percussion: on",
  "provenance: user-authored",
  "",
  ...sectionStub("Sthayi"),
  "",
  ...sectionStub("Antara"),
]);

export const exampleScoreTemplate = block("carnatic", [
  "raga: Mohanam",
  "tala: Adi",
  "type: Example score (demonstration)",
  "",
  "section: Pallavi",
  "Sw: S R G ( P D ) | P G | R S ||",
  "Sa: sa ri ga pa da | pa ga | ri sa ||",
  "",
  "section: Anupallavi",
  "Sw: G P D S+ | ( S+ D P ) G | R S ||",
  "Sa: ga pa da sa | sa da pa ga | ri sa ||",
]);

/** The body of a new note for one composition: its title, then a notation block to fill in. */
export function kritiNoteBody(kriti: KritiInfo): string {
  return `# ${kriti.name}\n${fencedBlock("carnatic", [
    `raga: ${kriti.raga}`,
    `tala: ${kriti.tala}`,
    `composer: ${kriti.composer}`,
    `kriti: ${kriti.name}`,
    "",
    "// Fill swaras (Sw:) and sahitya (Sa:) per your pathantaram.",
    ...sectionStub("Pallavi"),
    "",
    ...sectionStub("Anupallavi"),
    "",
    ...sectionStub("Charanam"),
  ])}`;
}
