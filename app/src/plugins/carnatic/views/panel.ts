// The "Carnatic" side panel: starters and tools in collapsible groups, then the famous compositions,
// each of which makes a new note from its template.
import { elt } from "../../../ui/dom";
import type { PluginApi } from "../../host/types";
import { composerShort, kritiList } from "../data/kritis";

type PanelButton = readonly [label: string, command: string];

const PANEL_GROUPS: readonly (readonly [title: string, buttons: readonly PanelButton[]])[] = [
  [
    "📝 Compose",
    [
      ["📝 New composition (guided grid)", "carnatic.newComposition"],
      ["▸ Sarali Varisai", "carnatic.insert.sarali"],
      ["▸ Kriti scaffold", "carnatic.insert.kriti"],
      ["▸ Example score", "carnatic.insert.example"],
      ["🎹  Note palette", "carnatic.palette"],
      ["⌗  Cell entry (auto-advance grid)", "carnatic.cellEntry"],
      ["〰  New sangati (copy previous line)", "carnatic.sangatiDup"],
      ["🥁  Konnakkol / percussion", "carnatic.konnakkol"],
    ],
  ],
  [
    "🎙 Transcribe",
    [
      ["🎙  Transcribe audio → swaras", "carnatic.transcribe"],
      ["🗂  Batch transcribe (folder/album)", "carnatic.batch"],
      ["🔎  Identify raga of a recording", "carnatic.identifyRaga"],
    ],
  ],
  [
    "🎓 Practice",
    [
      ["🎤  Voice tuner", "carnatic.tuner"],
      ["🎵  Shruti box / tambura", "carnatic.shruti"],
      ["🎧  Sadhakam ear-trainer", "carnatic.sadhakam"],
      ["🎼  Varisai practice (any scale)", "carnatic.varisai"],
      ["🧮  Kanakku workbench (mora/korvai)", "carnatic.kanakku"],
      ["🎓  Konnakkol trainer (call & response)", "carnatic.konnakkolTrainer"],
      ["🎧  Learn-along A–B player", "carnatic.learnAlong"],
      ["🎼  Compare renditions", "carnatic.compare"],
    ],
  ],
  [
    "🪕 Hindustani",
    [
      ["▸ Bandish scaffold (Yaman · Teentaal)", "carnatic.insert.bandish"],
      ["⚙  Hindustani package & settings", "carnatic.settings"],
    ],
  ],
  [
    "📚 Reference & library",
    [
      ["📖 Carnatic guide / help", "carnatic.help"],
      ["📖  Raga reference", "carnatic.ragaDict"],
      ["〜  Gamaka guide", "carnatic.gamakaGuide"],
      ["📚  Repertoire & set-lists", "carnatic.repertoire"],
    ],
  ],
];

/** The panel's icon: two beamed eighth notes. */
export const MUSIC_PANEL_ICON =
  '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"><path d="M9 17V4l11-2v13"/><circle cx="6" cy="17" r="3"/><circle cx="17" cy="15" r="3"/></svg>';

function commandButton(api: Pick<PluginApi, "runCommand">, [label, command]: PanelButton): HTMLButtonElement {
  const button = elt("button", "cn-panel-btn", label);
  button.type = "button";
  button.addEventListener("click", () => api.runCommand(command));
  return button;
}

function group(api: Pick<PluginApi, "runCommand">, title: string, buttons: readonly PanelButton[]): HTMLElement[] {
  const caret = elt("span", "cn-panel-caret", "▸");
  const head = elt("button", "cn-panel-group");
  head.type = "button";
  head.append(caret, ` ${title}`);
  const body = elt("div", "cn-panel-groupbody");
  body.hidden = true;
  body.append(...buttons.map((b) => commandButton(api, b)));
  head.addEventListener("click", () => {
    body.hidden = !body.hidden;
    caret.textContent = body.hidden ? "▸" : "▾";
  });
  return [head, body];
}

export function renderMusicPanel(api: Pick<PluginApi, "runCommand">, container: HTMLElement): void {
  container.replaceChildren();
  const root = elt("div", "cn-panel");
  const intro = elt("div", "cn-panel-intro");
  intro.append("Write a ", elt("code", "", "```carnatic"), " block for a live swara/tala grid. Insert a starter, or transcribe audio:");
  root.append(intro);
  for (const [title, buttons] of PANEL_GROUPS) root.append(...group(api, title, buttons));
  root.append(commandButton(api, ["⚙  Settings & packages", "carnatic.settings"]));
  root.append(elt("div", "cn-panel-head", "Famous kritis"));
  const list = elt("div", "cn-panel-list");
  for (const kriti of kritiList) {
    const item = elt("button", "cn-panel-kriti");
    item.type = "button";
    item.append(elt("span", "cn-panel-kname", kriti.name), elt("span", "cn-panel-kmeta", `${kriti.raga} · ${composerShort(kriti.composer)}`));
    item.addEventListener("click", () => api.runCommand(`tpl.kriti.${kriti.id}`));
    list.append(item);
  }
  root.append(list);
  container.append(root);
}
