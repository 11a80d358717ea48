// The music plugin's palette commands in their fixed order. A command is registered once its tool
// has put its action here; the tools that build on the plugin fill in their own ids.
export const musicCommandTable: readonly (readonly [id: string, title: string])[] = [
  ["carnatic.help", "Carnatic: guide / help"],
  ["carnatic.insert.sarali", "Carnatic: insert Sarali Varisai"],
  ["carnatic.insert.kriti", "Carnatic: insert Kriti scaffold"],
  ["carnatic.insert.bandish", "Hindustani: insert Bandish scaffold"],
  ["carnatic.insert.example", "Carnatic: insert example score (demo)"],
  ["carnatic.newComposition", "Carnatic: new composition (guided grid)"],
  ["carnatic.transcribe", "Carnatic: transcribe audio → swaras"],
  ["carnatic.batch", "Carnatic: batch transcribe (folder/album)"],
  ["carnatic.tuner", "Carnatic: voice tuner"],
  ["carnatic.shruti", "Carnatic: shruti box / tambura"],
  ["carnatic.sadhakam", "Carnatic: Sadhakam ear-trainer"],
  ["carnatic.varisai", "Carnatic: varisai practice (any scale)"],
  ["carnatic.kanakku", "Carnatic: kanakku workbench (mora/korvai)"],
  ["carnatic.konnakkolTrainer", "Carnatic: konnakkol trainer (call & response)"],
  ["carnatic.palette", "Carnatic: note palette"],
  ["carnatic.cellEntry", "Carnatic: cell entry (auto-advance grid)"],
  ["carnatic.sangatiDup", "Carnatic: new sangati from previous line"],
  ["carnatic.konnakkol", "Carnatic: konnakkol / percussion"],
  ["carnatic.identifyRaga", "Carnatic: identify raga of a recording"],
  ["carnatic.compare", "Carnatic: compare renditions"],
  ["carnatic.learnAlong", "Carnatic: learn-along A–B player"],
  ["carnatic.ragaDict", "Carnatic: raga reference"],
  ["carnatic.gamakaGuide", "Carnatic: gamaka guide"],
  ["carnatic.repertoire", "Carnatic: repertoire & set-lists"],
  ["carnatic.settings", "Carnatic: settings"],
];

/** Command id → its action; the plugin registers the table's ids found here, in table order. */
export const musicCommandActions = new Map<string, () => unknown>();
