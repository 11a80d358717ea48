// A generated note of notation blocks under their own headings, the same for the browser tests and
// the music benchmark: a header, two sections with rows and lyrics, a sangati, a konnakkol row,
// and an advisory or two in each block.
const RAGAS = ["Mohanam", "Kalyani", "Todi", "Hamsadhwani", "Kharaharapriya"];

/** Swaras (`.cn-sw` cells) in each block. */
export const SWARAS_PER_BLOCK = 40;

/** Block `n`; `title` names its composition, so that notes of different titles share no block. */
function notationBlock(n, title) {
  const row = (k) => `S R G M | P D | N S+ ||`.replace("G", k % 3 === 0 ? "R1" : "G");
  return [
    `### Piece ${n}`,
    "",
    "```carnatic",
    `raga: ${RAGAS[n % RAGAS.length]}`,
    "tala: Adi",
    `kriti: ${title} ${n}`,
    "tempo: 80",
    "section: Pallavi",
    `Sw: ${row(n)}`,
    "Sa: sa ri ga ma | pa da | ni sa ||",
    "Sw: S+ N D P | M G | R S ||",
    "Sa: sa ni da pa | ma ga | ri sa ||",
    "sangati: 1",
    "Sw: S R G M | P D | N S+ ||",
    "Ko(4): T8 | T4 T4 | T8 T8 ||",
    "",
    "section: Anupallavi",
    `Sw: ${row(n + 1)}`,
    "Sa: sa ri ga ma | pa da | ni sa ||",
    "Sw: ( S+ N D P ) M G | R S , ; ||",
    "```",
    "",
    `Notes on piece ${n}.`,
    "",
  ];
}

/** A note of `blocks` notation blocks. */
export const musicNote = (blocks, title = "Study") =>
  Array.from({ length: blocks }, (_, n) => notationBlock(n, title)).flat().join("\n") + "\n";
