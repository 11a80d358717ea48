// The music plugin: notation blocks drawn as swara/tala grids in the preview and under each block in
// the editor, bad-swara marks, the "Carnatic" side panel, starters, composition templates and the
// music settings.
import "./views/music.css";
import type { PluginApi, PluginDefinition } from "../host/types";
import { composerShort, kritiList } from "./data/kritis";
import { musicCommandActions, musicCommandTable } from "./commands";
import { setHostApi } from "./host";
import { currentSettings, reloadMusicSettings, setCurrentSettings } from "./settings";
import {
  bandishScaffoldTemplate,
  exampleScoreTemplate,
  kritiNoteBody,
  kritiScaffoldTemplate,
  saraliTemplate,
} from "./templates";
import { analysisCommandActions } from "./views/analysis-commands";
import { registerBlockTools } from "./views/block-tools";
import { registerPlayControls } from "./views/play-controls";
import { registerPracticeControl } from "./views/practice-room";
import { badSwaraMarks, inlineGridWidgets } from "./views/editor-fields";
import { MUSIC_PANEL_ICON, renderMusicPanel } from "./views/panel";
import { renderNotationBlocks } from "./views/preview";
import { openMusicSettingsDialog } from "./views/settings-dialog";
import { openCarnaticGuide } from "./views/carnatic-guide";
import { openCellEntry } from "./views/cell-entry";
import { duplicateSangati, insertBlock } from "./views/editor-insert";
import { openGamakaGuide } from "./views/gamaka-guide";
import { openNewComposition } from "./views/new-composition";
import { openNotePalette } from "./views/note-palette";
import { openShrutiBox } from "./views/shruti-box";
import { openKanakkuWorkbench } from "./views/kanakku";
import { openKonnakkolDialog } from "./views/konnakkol-dialog";
import { openKonnakkolTrainer } from "./views/konnakkol-trainer";
import { openRagaReference } from "./views/raga-reference";
import { openRepertoire } from "./views/repertoire";
import { openSadhakam } from "./views/sadhakam";
import { openVarisaiPractice } from "./views/varisai";

function defineOwnCommands(api: PluginApi): void {
  const inserts: [string, string][] = [
    ["carnatic.insert.sarali", saraliTemplate],
    ["carnatic.insert.kriti", kritiScaffoldTemplate],
    ["carnatic.insert.bandish", bandishScaffoldTemplate],
    ["carnatic.insert.example", exampleScoreTemplate],
  ];
  for (const [id, text] of inserts) musicCommandActions.set(id, () => insertBlock(text));
  musicCommandActions.set("carnatic.settings", () => openMusicSettingsDialog(api, currentSettings, setCurrentSettings));
  const tools: [string, () => void][] = [
    ["carnatic.help", openCarnaticGuide],
    ["carnatic.newComposition", openNewComposition],
    ["carnatic.shruti", openShrutiBox],
    ["carnatic.palette", openNotePalette],
    ["carnatic.cellEntry", openCellEntry],
    ["carnatic.sangatiDup", duplicateSangati],
    ["carnatic.gamakaGuide", openGamakaGuide],
    ["carnatic.sadhakam", () => openSadhakam()],
    ["carnatic.varisai", openVarisaiPractice],
    ["carnatic.kanakku", openKanakkuWorkbench],
    ["carnatic.konnakkolTrainer", openKonnakkolTrainer],
    ["carnatic.konnakkol", openKonnakkolDialog],
    ["carnatic.ragaDict", openRagaReference],
    ["carnatic.repertoire", () => void openRepertoire()],
  ];
  for (const [id, run] of tools) musicCommandActions.set(id, run);
  for (const [id, run] of analysisCommandActions) musicCommandActions.set(id, run);
}

function register(api: PluginApi): void {
  setHostApi(api);
  reloadMusicSettings(api);
  api.onVaultLoad(() => reloadMusicSettings(api));
  api.registerPanel({ id: "carnatic", title: "Carnatic", icon: MUSIC_PANEL_ICON, render: (container) => renderMusicPanel(api, container) });
  api.registerPreviewTransform(renderNotationBlocks);
  api.registerEditorExtension(badSwaraMarks);
  api.registerEditorExtension(inlineGridWidgets);
  registerPlayControls();
  registerBlockTools();
  registerPracticeControl();
  defineOwnCommands(api);
  for (const [id, title] of musicCommandTable) {
    const run = musicCommandActions.get(id);
    if (run) api.registerCommand({ id, title, run });
  }
  for (const kriti of kritiList) {
    api.registerTemplate({
      id: `kriti.${kriti.id}`,
      title: `${kriti.name} · ${kriti.raga} · ${composerShort(kriti.composer)}`,
      body: kritiNoteBody(kriti),
    });
  }
}

export const musicPlugin: PluginDefinition = { id: "carnatic", register };
