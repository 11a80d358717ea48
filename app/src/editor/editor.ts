// The Markdown editor: one CodeMirror view with the fixed extensions, the preferences slot and the
// plugins' slot (main editor only), concealed marks and the problems' underlines.
import { Compartment, EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, drawSelection, keymap, type KeyBinding } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { indentOnInput } from "@codemirror/language";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { concealMarks } from "./conceal-view";
import { codeBlockLines } from "./code-lines";
import { diagnosticMarks, setDiagnosticMarks, type DiagnosticMark } from "./diagnostics";
import { editorTheme, syntaxColours, underlineTheme } from "./look";
import { applyPagePrefs, buildPrefExtensions, currentPrefs, loadModalEditing, setCurrentPrefs, type EditorPrefs } from "./prefs";
import { imageDropAndPaste } from "./images";
import { caretBlink } from "./cursor-blink";
import { sectioned } from "./sectioned-parser";

export interface MarkdownEditorOptions {
  doc?: string;
  /** Called with the whole text after every change of it. */
  onChange?: (text: string) => void;
  /** Mod-s inside this editor; the window's own binding applies when absent. */
  onSave?: () => void;
  extraKeys?: readonly KeyBinding[];
  /** Further fixed extensions (for example the page's focus-mode scrolling). */
  extensions?: readonly Extension[];
  /**
   * The main editor: it holds the preferences and plugin slots, takes pasted and dropped images
   * and feeds the header's word counts. The split pane's editor has none of these.
   */
  main?: boolean;
  /** Same as `main`, the name the page first agreed on. */
  pluginSlot?: boolean;
}

export interface MarkdownEditorHandle {
  view: EditorView;
  readonly main: boolean;
  getText(): string;
  /** Replaces the whole document with a fresh state: the old note's undo history is gone. */
  setText(text: string): void;
  focus(): void;
  /** Underlines problems (editor positions). */
  setProblems(diags: readonly DiagnosticMark[]): void;
  /** Makes the editor and the page follow `prefs` (and stores them as the current preferences). */
  applyPrefs(prefs?: Partial<EditorPrefs>): void;
  /** Replaces the extensions of the plugins' slot. */
  setPluginExtensions(extensions: readonly Extension[]): void;
}

/** What a transaction (or a whole new document) changed. */
export interface EditorChange {
  doc: boolean;
  selection: boolean;
  focus: boolean;
}

type UpdateWatcher = (handle: MarkdownEditorHandle, change: EditorChange) => void;
const watchers = new Set<UpdateWatcher>();

/** Runs `watch` after every transaction of every Markdown editor; returns its removal. */
export function watchEditorUpdates(watch: UpdateWatcher): () => void {
  watchers.add(watch);
  return () => watchers.delete(watch);
}

/**
 * The note's whole text. Joined in one step it is one flat string; the document's own toString
 * builds it line by line, which the engine must flatten again each time the text is encoded or searched.
 */
const noteText = (state: EditorState): string => state.doc.toJSON().join("\n");

/** Markdown with fenced code in its language, parsed in sections so a keystroke re-parses only its own. */
const markdownSupport = () => sectioned(markdown({ base: markdownLanguage, codeLanguages: languages }));

export function createMarkdownEditor(parent: HTMLElement, opts: MarkdownEditorOptions = {}): MarkdownEditorHandle {
  const isMain = Boolean(opts.main ?? opts.pluginSlot);
  const prefsSlot = new Compartment();
  const pluginSlot = new Compartment();
  let handle: MarkdownEditorHandle;
  const notify = (change: EditorChange) => {
    for (const watch of watchers) watch(handle, change);
  };

  const keys: KeyBinding[] = [...(opts.extraKeys ?? [])];
  if (opts.onSave) {
    const save = opts.onSave;
    keys.push({ key: "Mod-s", run: () => (save(), true), preventDefault: true });
  }

  const extensions = (prefs: Extension, plugins: Extension): Extension[] => [
    history(),
    drawSelection(),
    caretBlink,
    indentOnInput(),
    keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
    markdownSupport(),
    syntaxColours,
    concealMarks,
    codeBlockLines,
    diagnosticMarks,
    underlineTheme,
    isMain ? [prefsSlot.of(prefs), pluginSlot.of(plugins), imageDropAndPaste] : EditorView.lineWrapping,
    editorTheme,
    keys.length ? Prec.high(keymap.of(keys)) : [],
    EditorView.updateListener.of((update) => {
      if (update.docChanged) opts.onChange?.(noteText(update.state));
      notify({ doc: update.docChanged, selection: update.selectionSet, focus: update.focusChanged });
    }),
    ...(opts.extensions ?? []),
  ];

  const view = new EditorView({
    parent,
    state: EditorState.create({ doc: opts.doc ?? "", extensions: extensions(buildPrefExtensions(currentPrefs), []) }),
  });

  handle = {
    view,
    main: isMain,
    getText: () => noteText(view.state),
    setText(text) {
      const keep = (slot: Compartment) => slot.get(view.state) ?? [];
      view.setState(EditorState.create({ doc: text, extensions: extensions(keep(prefsSlot), keep(pluginSlot)) }));
      notify({ doc: true, selection: true, focus: false });
    },
    focus: () => view.focus(),
    setProblems: (diags) => view.dispatch({ effects: setDiagnosticMarks.of(diags) }),
    applyPrefs(prefs) {
      if (prefs) setCurrentPrefs(prefs);
      applyPagePrefs(currentPrefs);
      if (!isMain) return;
      const reconfigure = () => view.dispatch({ effects: prefsSlot.reconfigure(buildPrefExtensions(currentPrefs)) });
      reconfigure();
      loadModalEditing(currentPrefs).then(
        (loaded) => loaded && reconfigure(),
        (error: unknown) => console.error("modal editing could not be loaded", error),
      );
    },
    setPluginExtensions(list) {
      if (isMain) view.dispatch({ effects: pluginSlot.reconfigure([...list]) });
    },
  };
  return handle;
}
