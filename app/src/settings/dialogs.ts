// The Editor Preferences, About and Help dialogs, shown in the page's generic modal. Everything
// that comes from settings or key maps is put in as text.
import { currentPrefs, defaultPrefs, editorFonts, type EditorPrefs } from "../editor/prefs";
import { openModal } from "../ui/modal";
import { saveConfig } from "./config";
import { prefsTarget } from "./folder-settings";
import { KEY_ACTIONS } from "../palette/commands";
import { boundCombo, displayCombo } from "./keys";
import { elt, type Child } from "../ui/dom";
import logoLight from "./about-logo-light.png";
import logoDark from "./about-logo-dark.png";

export const APP_VERSION = "0.1.0";
export const RELEASE_DATE = "2026-08-02";

type BoolKey = { [K in keyof EditorPrefs]: EditorPrefs[K] extends boolean ? K : never }[keyof EditorPrefs];
type TextKey = { [K in keyof EditorPrefs]: EditorPrefs[K] extends string ? K : never }[keyof EditorPrefs];
type NumKey = { [K in keyof EditorPrefs]: EditorPrefs[K] extends number ? K : never }[keyof EditorPrefs];

type PrefRow =
  | { head: string }
  | { kind: "switch"; key: BoolKey; name: string; hint: string }
  | { kind: "choice"; key: TextKey; name: string; hint: string; choices: readonly { value: string; label: string }[] }
  | { kind: "number"; key: NumKey; name: string; hint: string; min: number; max: number };

const PREF_ROWS: readonly PrefRow[] = [
  { head: "Editor" },
  { kind: "switch", key: "lineNumbers", name: "Line numbers", hint: "Show a line-number gutter." },
  { kind: "switch", key: "highlightWhitespace", name: "Show invisible characters", hint: "Reveal spaces, tabs and line breaks." },
  { kind: "switch", key: "rectangularSelection", name: "Rectangular selection", hint: "Alt-drag for block selection and multiple cursors." },
  {
    kind: "choice",
    key: "modalEditing",
    name: "Modal editing",
    hint: "Vim or Emacs keybindings (restart not needed).",
    choices: [
      { value: "", label: "Off (default)" },
      { value: "vim", label: "Vim" },
      { value: "emacs", label: "Emacs" },
    ],
  },
  { head: "Appearance" },
  {
    kind: "choice",
    key: "theme",
    name: "Theme",
    hint: "Colour scheme.",
    choices: [
      { value: "light", label: "Light" },
      { value: "dark", label: "Dark" },
    ],
  },
  { kind: "choice", key: "fontFamily", name: "Font family", hint: "Editor typeface (system fonts).", choices: editorFonts },
  { kind: "number", key: "fontSize", name: "Font size", hint: "Editor text size in pixels.", min: 10, max: 32 },
  { head: "Behaviour" },
  { kind: "number", key: "tabSize", name: "Tab size", hint: "Spaces per indentation level.", min: 1, max: 8 },
  { kind: "switch", key: "lineWrap", name: "Wrap long lines", hint: "Soft-wrap text at the editor edge." },
];

/** A number field's text as a whole number in range; no number at all gives the fallback. */
export function readNumberField(text: string, min: number, max: number, fallback: number): number {
  const n = Number.parseInt(text.trim(), 10);
  const value = Number.isNaN(n) ? fallback : n;
  return Math.min(max, Math.max(min, value));
}

function prefsChanged(): void {
  prefsTarget.apply();
  void saveConfig();
}

function prefText(name: string, hint: string): HTMLElement {
  return elt("span", "pref-text", elt("span", "pref-name", name), elt("span", "pref-hint", hint));
}

function prefRow(row: PrefRow): HTMLElement {
  if ("head" in row) return elt("div", "pref-head", row.head);
  if (row.kind === "switch") {
    const box = document.createElement("input");
    box.type = "checkbox";
    box.setAttribute("data-toggle", row.key);
    box.checked = currentPrefs[row.key];
    box.addEventListener("change", () => {
      currentPrefs[row.key] = box.checked;
      prefsChanged();
    });
    // A label: a click anywhere on the row flips the box.
    return elt("label", "pref-row", box, prefText(row.name, row.hint));
  }
  if (row.kind === "choice") {
    const select = elt("select", "pref-sel");
    select.setAttribute("data-sel", row.key);
    for (const choice of row.choices) {
      const option = elt("option", "", choice.label);
      option.value = choice.value;
      option.selected = String(currentPrefs[row.key]) === choice.value;
      select.append(option);
    }
    select.addEventListener("change", () => {
      currentPrefs[row.key] = select.value;
      prefsChanged();
    });
    return elt("div", "pref-row pref-ctl", prefText(row.name, row.hint), select);
  }
  const field = elt("input", "pref-num");
  field.type = "number";
  field.setAttribute("data-num", row.key);
  field.min = String(row.min);
  field.max = String(row.max);
  field.value = String(currentPrefs[row.key]);
  field.addEventListener("change", () => {
    const value = readNumberField(field.value, row.min, row.max, defaultPrefs[row.key]);
    field.value = String(value);
    currentPrefs[row.key] = value;
    prefsChanged();
  });
  return elt("div", "pref-row pref-ctl", prefText(row.name, row.hint), field);
}

/** One row per key action: its label and the combination bound to it now. */
function keyList(): HTMLElement {
  return elt("div", "key-list", ...KEY_ACTIONS.map((a) => elt("div", "key-row", elt("span", "", a.label), elt("kbd", "", displayCombo(boundCombo(a.id))))));
}

function code(text: string): HTMLElement {
  return elt("code", "", text);
}

export function showPreferences(): void {
  if (currentPrefs.theme === "") {
    currentPrefs.theme = document.documentElement.getAttribute("data-theme") === "dark" ? "dark" : "light";
  }
  const note = elt(
    "div",
    "modal-note",
    "Rebind keys in your vault's ",
    code(".quorin/keymap.json"),
    " (action-id → combo); theming beyond this panel lives in ",
    code(".quorin/custom.css"),
    ". Both load when you re-open the folder.",
  );
  openModal("Editor Preferences", [...PREF_ROWS.map(prefRow), elt("div", "pref-head", "Key bindings"), keyList(), note]);
}

export function showAbout(): void {
  const dark = document.documentElement.getAttribute("data-theme") === "dark";
  const logo = elt("img", "about-wordmark");
  // Bundled image paths are relative to the script that imports them, not to the page.
  logo.src = new URL(dark ? logoDark : logoLight, import.meta.url).href;
  logo.alt = "Quorin — Markdown Editor";
  const meta = elt("dl", "about-meta");
  for (const [k, v] of [
    ["Version", APP_VERSION],
    ["Released", RELEASE_DATE],
    ["Engine", "WebKitGTK + CodeMirror 6"],
    ["Privacy", "Offline · no telemetry"],
  ] as const) {
    meta.append(elt("dt", "k", k), elt("dd", "v", v));
  }
  const credits = elt(
    "div",
    "about-note",
    "The built-in tanpura loop of the music tools is rendered by Quorin's own string model when Quorin is built; it contains no outside recording. ",
    "The licence notices of the libraries Quorin uses are in THIRD-PARTY-NOTICES.txt.",
  );
  credits.style.fontSize = "11px";
  openModal("About", [logo, elt("div", "about-tagline", "Local-first Markdown knowledge editor"), meta, credits]);
}

function item(...children: Child[]): HTMLElement {
  return elt("li", "", ...children);
}

const b = (text: string) => elt("b", "", text);

export function showHelp(): void {
  const body = elt(
    "div",
    "help-body",
    elt("p", "help-lead", "Quorin is a local-first Markdown editor with a Carnatic music plugin. Everything works offline — your notes never leave your machine."),
    elt("div", "help-head", "Getting started"),
    elt(
      "ul",
      "",
      item(b("Open a folder as your vault"), " with the folder icon — Quorin lists and edits the ", code(".md"), " files inside it."),
      item(b("Create / open"), " a note from the sidebar; ", b("save"), " with ", elt("kbd", "", displayCombo(boundCombo("file.save"))), ". Edits splice back byte-faithfully."),
      item(b("Preview"), " and ", b("Problems"), " toggle from the toolbar; export to HTML, Word, or PDF."),
      item("Tune the editor under ", b("Editor Preferences"), " (font, theme, line numbers, key bindings)."),
    ),
    elt("div", "help-head", "Carnatic music plugin"),
    elt(
      "ul",
      "",
      item("Open the ", b("Carnatic"), " panel in the sidebar. Write a ", code("```carnatic"), " block for a live swara/tala grid, or insert a starter (Sarali Varisai, kriti scaffold)."),
      item(b("Full notation + feature reference:"), " Carnatic panel → ", b("📖 Carnatic guide / help"), " — svara/octave/rhythm/gamaka syntax and every tool explained."),
    ),
    elt("div", "help-head", "Keyboard shortcuts"),
    keyList(),
  );
  openModal("Help", [body]);
}
