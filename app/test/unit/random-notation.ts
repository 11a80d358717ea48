// Random notation for the tests that feed the notation tools text no one would write.
import type { generator } from "./seeded-random";

export const PIECES = [
  "S", "s", "R1", "r", "G3", "M2", "m", "P", "D", "n", "N3", "M3", "R4", "S2+", "(", ")", "(P", "|", "||", ",", ";", "-", "~", "^",
  "/", "\\", "w", "+", "x", " ", " ", " ", "\t", "\r", "//", ":", "Sw:", "Sa:", "Me:", "Ko:", "Ko(9):", "Ko(0):", "section:", "sangati:",
  "raga: Mohanam", "raga: Todi", "raga: Yaman", "tala: Adi", "taal: Teentaal", "gati: 3", "tempo: ", "sruti: ", "western: yes",
  "autooctave: on", "provenance: ai-generated-draft (x", "T", "K5", "T99999999999999999999", "9".repeat(40), "_", "\ud800", "\udfff", "é", "<b>",
];

export function randomText(rnd: ReturnType<typeof generator>): string {
  const lines: string[] = [];
  const count = 1 + rnd.int(12);
  for (let l = 0; l < count; l++) {
    let line = "";
    const len = rnd.int(14);
    for (let i = 0; i < len; i++) line += rnd.pick(PIECES) + (rnd.int(3) === 0 ? "" : " ");
    if (rnd.int(8) === 0) line += String(rnd.int(1e9)).repeat(1 + rnd.int(30));
    lines.push(line);
  }
  return lines.join(rnd.int(5) === 0 ? "\r\n" : "\n");
}
