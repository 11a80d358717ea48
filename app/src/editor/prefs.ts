// The editor preferences of a folder and the extensions and page properties that follow them.
import { EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, crosshairCursor, highlightWhitespace, lineNumbers, rectangularSelection } from "@codemirror/view";
import { indentUnit } from "@codemirror/language";
import { vim } from "@replit/codemirror-vim";
import { emacs } from "@replit/codemirror-emacs";

export interface EditorPrefs {
  lineNumbers: boolean;
  highlightWhitespace: boolean;
  rectangularSelection: boolean;
  theme: string;
  fontSize: number;
  fontFamily: string;
  tabSize: number;
  lineWrap: boolean;
  modalEditing: string;
}

export const defaultPrefs: Readonly<EditorPrefs> = Object.freeze({
  lineNumbers: false,
  highlightWhitespace: false,
  rectangularSelection: false,
  theme: "",
  fontSize: 16,
  fontFamily: "",
  tabSize: 2,
  lineWrap: true,
  modalEditing: "",
});

/** The preferences in force; a folder's configuration and the preferences dialog replace them. */
export const currentPrefs: EditorPrefs = { ...defaultPrefs };

export function setCurrentPrefs(prefs: Partial<EditorPrefs>): void {
  Object.assign(currentPrefs, defaultPrefs, prefs);
}

export const editorFonts: readonly { value: string; label: string }[] = [
  { value: "", label: "System sans (default)" },
  { value: "Georgia, 'Times New Roman', serif", label: "Serif (Georgia)" },
  { value: "Charter, 'Iowan Old Style', Palatino, serif", label: "Book serif (Charter)" },
  { value: "'Helvetica Neue', Helvetica, Arial, sans-serif", label: "Helvetica Neue" },
  { value: "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace", label: "Monospace" },
];

/** A size that is missing, zero or not a positive number gives the default. */
const sizeOr = (value: number | undefined, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) && value > 0 ? value : fallback;

export function buildPrefExtensions(prefs: Partial<EditorPrefs>): Extension[] {
  const tabSize = sizeOr(prefs.tabSize, 2);
  const extensions: Extension[] = [EditorState.allowMultipleSelections.of(true)];
  if (prefs.modalEditing === "vim") extensions.push(Prec.highest(vim()));
  else if (prefs.modalEditing === "emacs") extensions.push(Prec.highest(emacs()));
  if (prefs.lineWrap) extensions.push(EditorView.lineWrapping);
  extensions.push(EditorState.tabSize.of(tabSize), indentUnit.of(" ".repeat(tabSize)));
  if (prefs.lineNumbers) extensions.push(lineNumbers());
  if (prefs.highlightWhitespace) extensions.push(highlightWhitespace());
  if (prefs.rectangularSelection) extensions.push(rectangularSelection(), crosshairCursor());
  return extensions;
}

/** The page-wide side of the preferences: editor font properties and the theme. */
export function applyPagePrefs(prefs: Partial<EditorPrefs>, root: HTMLElement = document.documentElement): void {
  root.style.setProperty("--editor-font-size", `${sizeOr(prefs.fontSize, 16)}px`);
  if (prefs.fontFamily) root.style.setProperty("--editor-font-family", prefs.fontFamily);
  else root.style.removeProperty("--editor-font-family");
  if (prefs.theme === "dark") root.setAttribute("data-theme", "dark");
  else if (prefs.theme === "light") root.setAttribute("data-theme", "");
}
