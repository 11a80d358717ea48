// The plugin's help page: what a notation block can hold and what every tool does.
import { gamakaTable } from "../data/ornaments";
import { hostApi } from "../host";
import { type Child, elt } from "../../../ui/dom";
import { FENCE } from "../notation/fence";
import { buttonRow, code as c, dialogButton, openModal, rich } from "./dialogs";

type Tool = readonly [name: string, description: string];

const TOOLS: readonly (readonly [heading: string, tools: readonly Tool[]])[] = [
  [
    "Tools — Practice",
    [
      ["✍ New composition", "Guided grid to build a piece cell by cell."],
      ["🎯 Practice room", "Play with drone + tala; ½/1/2/3× tempo, section select, loop a passage."],
      ["🎤 Voice tuner", "Live mic → nearest svara + a cents needle (intonation practice)."],
      ["🎵 Shruti box / tambura", "Steady drone: pitch C2–C5, ref 440/432/442, Pa/Ma combos, fine-tune, built-in metronome; plays in the background."],
      ["🎧 Sadhakam ear-trainer", "Play a svara, you identify it — graded ear training."],
    ],
  ],
  [
    "Tools — Notation",
    [
      ["🎹 Note palette", "Click-to-insert svaras, octaves, gamakas — a draggable pad so the editor stays visible."],
      ["🥁 Konnakkol / percussion", "Insert a solkattu line with jathi shortcuts."],
      ["✎ Sahitya", "Aligned per-svara lyric editor (in-block button)."],
      ["⇄ Transform", "Re-snap to a raga, re-bar to a tala, or shift octave; export MusicXML (in-block button)."],
    ],
  ],
  [
    "Tools — Audio → notation",
    [
      ["🎙 Transcribe audio → svaras", "Turn a recording (voice + tanpura) into notation at your Sa."],
      ["🎚 HD voice separation", "Separate voice from accompaniment first — better for full-mix recordings. (Needs the HD model.)"],
      ["🗂 Batch transcribe", "A whole folder/album → one note each."],
      ["🔎 Identify raga of a recording", "Guess the raga (+ parent melakarta) of a clip."],
      ["🎼 Compare renditions", "Line up multiple versions of a line side by side."],
    ],
  ],
  [
    "Tools — Reference",
    [
      ["📖 Raga reference", "All 72 melakartas + janyas: arohana/avarohana, time, mood, sample kritis, pakad; filter by type/chakra."],
      ["〜 Gamaka guide", "The ornament vocabulary with a ▶ demo of each."],
      ["📚 Repertoire & set-lists", "Scan your vault, group by raga/tala/composer/deity, build set-lists."],
    ],
  ],
];

function sections(): [heading: string, body: Child[]][] {
  const gamakas = Object.entries(gamakaTable)
    .map(([s, g]) => elt("div", "", c(s), " ", elt("b", "", g.name), " — ", elt("span", "cn-muted", g.desc)));
  const tools = TOOLS.map(([heading, list]): [string, Child[]] => [
    heading,
    list.map(([name, desc]) => elt("div", "", elt("b", "", name), " ", elt("span", "cn-muted", desc))),
  ]);
  return [
    [
      "Quick start",
      rich`A fenced block opened with ${c(`${FENCE}carnatic`)} anywhere in a note renders as a live svara/tala grid. Start from the panel's "✍ New composition" (guided grid) or insert a starter ("Sarali Varisai", "Kriti scaffold", "Example score").`,
    ],
    [
      "Svaras & octaves",
      rich`The seven svaras ${c("S R G M P D N")} (Sa Ri Ga Ma Pa Dha Ni). Variants ${c("R1 R2 R3")}, ${c("G1 G2 G3")}, ${c("M1 M2")}, ${c("D1 D2 D3")}, ${c("N1 N2 N3")}; a bare letter takes the raga's variant. ${c("+")} per octave up (tāra) and ${c("-")} per octave down (mandra): ${c("S+")}, ${c("P-")}, ${c("S++")}. Lowercase convention: lowercase = middle octave, a bare upper-case letter one octave up, detected per block. Joined svaras: ${c("ssrr")} = ${c("s s r r")} (janta varisai).`,
    ],
    [
      "Rhythm — duration, kaarvai, bars, kalam",
      rich`${c(",")} extends the previous svara by one unit (${c("S , ,")} holds Sa for three); a number after a svara is a kaarvai (${c("R4")} = Ri held four units, as ${c("R , , ,")}); ${c(";")} and ${c("-")} for longer rests and holds; ${c("|")} an anga boundary, ${c("||")} the end of the āvarta; parentheses for a faster kalam (${c("( P D )")} plays both in one beat's space).`,
    ],
    [
      "Structure — sections, lyrics, sangati",
      rich`${c("section: Pallavi")} starts a section (Pallavi / Anupallavi / Charanam …); ${c("Sw:")} a svara line; ${c("Sa:")} the aligned sāhitya, one syllable under each svara, ${c("_")} a melisma; ${c("sangati: 2")} stacks a numbered variation of the line above.`,
    ],
    [
      "Header directives",
      rich`${c("raga:")}, ${c("tala:")}, ${c("composer:")}, ${c("kriti:")}, ${c("deity:")}, ${c("type:")}, ${c("language:")}; ${c("sruti:")} re-keys playback, practice and export to a tonic (a note name or Hz). Kriti-level metadata renders as a table with the tala's full name, angas and akshara count; ${c("percussion: on")} adds a mridangam accompaniment layer under ▶ Play.`,
    ],
    ["Gamakas (ornaments)", [...rich`Append a symbol to a svara: ${c("G~")}, ${c("P^")}, ${c("M/")}.`, ...gamakas]],
    [
      "Konnakkol (percussion)",
      rich`${c("Ko:")} adds a solkattu line; jathi shortcuts ${c("T3")} tisra, ${c("T4")} chatusra, ${c("T5")} khanda, ${c("T7")} misra, ${c("T9")} sankeerna (${c("K")} for the other hand), e.g. ${c("Ko: T5 | T4 ||")}. Capitalised sollus are accented; ${c("-")} a silent pulse; ${c("Dhim2")} holds a sollu 2 pulses. With a ${c("tempo:")} one sollu is a beat ÷ gati (${c("Ko(3):")} overrides the gati per line); without a tempo the relaxed lesson pace.`,
    ],
    [
      "Playback",
      ["Press ▶ on a block to hear it (native audio, reliable for long pieces). The sounding svara highlights as it plays. Tempo, section select, and looping live in the Practice room. Pick the timbre + tuning in ⚙ settings."],
    ],
    ...tools,
    ["Export", ["Per block: MIDI, MusicXML, LilyPond, WAV. Whole note: Print / PDF. (Toolbar + block buttons.)"]],
  ];
}

export function openCarnaticGuide(): void {
  if (!hostApi) return;
  const body = sections().map(([heading, text]) => elt("div", "ch-section", elt("div", "ch-head", heading), elt("div", "ch-text", ...text)));
  const close = dialogButton("Close", { id: "ch-close" });
  const frame = openModal([
    elt("div", "cn-heading", "📖 Carnatic guide"),
    elt("div", "ch-sub", "Everything you can write and every tool."),
    ...body,
    buttonRow(close),
  ]);
  close.addEventListener("click", frame.close);
}
