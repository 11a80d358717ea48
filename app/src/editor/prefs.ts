// The editor preferences of a folder and the extensions and page properties that follow them.
import { EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, crosshairCursor, highlightWhitespace, lineNumbers, rectangularSelection } from "@codemirror/view";
import { indentUnit } from "@codemirror/language";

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

// The vim and emacs bindings are large and rarely used: they load the first time a folder asks
// for them, and the editor reconfigures once they are there.
const modalBindings = new Map<string, Extension>();

const modalLoaders: Record<string, () => Promise<Extension>> = {
  vim: async () => (await import("@replit/codemirror-vim")).vim(),
  emacs: async () => (await import("@replit/codemirror-emacs")).emacs(),
};

/** Loads the bindings `prefs` ask for; true when they were not loaded before. */
export async function loadModalEditing(prefs: Partial<EditorPrefs>): Promise<boolean> {
  const name = prefs.modalEditing ?? "";
  const load = Object.hasOwn(modalLoaders, name) ? modalLoaders[name] : undefined;
  if (!load || modalBindings.has(name)) return false;
  modalBindings.set(name, await load());
  return true;
}

export function buildPrefExtensions(prefs: Partial<EditorPrefs>): Extension[] {
  const tabSize = sizeOr(prefs.tabSize, 2);
  const extensions: Extension[] = [EditorState.allowMultipleSelections.of(true)];
  const modal = modalBindings.get(prefs.modalEditing ?? "");
  if (modal) extensions.push(Prec.highest(modal));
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
