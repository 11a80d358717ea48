// The Markdown editor: one CodeMirror view with the fixed extensions, the preferences slot and the
// plugins' slot (main editor only), concealed marks and the problems' underlines.
import { Compartment, EditorSelection, EditorState, Prec, Transaction, type Extension } from "@codemirror/state";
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
import { growingParagraphs } from "./growing-paragraphs";
import { keepLineBreak, lineBreakOf, noteText, verbatim } from "./line-breaks";
import { commonEnds } from "../documents/offsets";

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
  /**
   * Replaces the whole document with a new text of the same note: only the part that differs
   * changes, so the caret, the marks and the undo history stay (the change itself is not undone).
   */
  reloadText(text: string): void;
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
 * Markdown with fenced code in its language, parsed in sections so a keystroke re-parses only its own,
 * and a long paragraph growing at its end re-parses only its new lines.
 */
const markdownSupport = () => sectioned(growingParagraphs(markdown({ base: markdownLanguage, codeLanguages: languages })));

/** The library's editing keys, less Mod-/ (a comment toggle there), which is the window's sidebar key. */
const editingKeys = defaultKeymap.filter((binding) => binding.key !== "Mod-/");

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

  // The split pane's editor has the base and line wrapping only: no concealment, no problem
  // underlines, no slots.
  const extensions = (text: string, prefs: Extension, plugins: Extension): Extension[] => [
    history(),
    drawSelection(),
    caretBlink(),
    indentOnInput(),
    keymap.of([...editingKeys, ...historyKeymap, indentWithTab]),
    markdownSupport(),
    syntaxColours,
    codeBlockLines,
    isMain
      ? [concealMarks, diagnosticMarks, underlineTheme, prefsSlot.of(prefs), pluginSlot.of(plugins), imageDropAndPaste]
      : EditorView.lineWrapping,
    editorTheme,
    keepLineBreak(text),
    keys.length ? Prec.high(keymap.of(keys)) : [],
    EditorView.updateListener.of((update) => {
      if (update.docChanged) opts.onChange?.(noteText(update.state));
      notify({ doc: update.docChanged, selection: update.selectionSet, focus: update.focusChanged });
    }),
    ...(opts.extensions ?? []),
  ];
  const keep = (slot: Compartment) => slot.get(view.state) ?? [];
  const freshState = (text: string) =>
    EditorState.create({ doc: text, extensions: extensions(text, keep(prefsSlot), keep(pluginSlot)) });

  const view = new EditorView({
    parent,
    state: EditorState.create({ doc: opts.doc ?? "", extensions: extensions(opts.doc ?? "", buildPrefExtensions(currentPrefs), []) }),
  });

  handle = {
    view,
    main: isMain,
    getText: () => noteText(view.state),
    setText(text) {
      view.setState(freshState(text));
      notify({ doc: true, selection: true, focus: false });
    },
    reloadText(text) {
      const { state } = view;
      if (lineBreakOf(text) === state.lineBreak) {
        const old = state.doc.toString();
        const next = state.toText(text);
        const { prefix, suffix } = commonEnds(old, next.toString());
        view.dispatch({
          changes: { from: prefix, to: old.length - suffix, insert: next.slice(prefix, next.length - suffix) },
          annotations: [Transaction.addToHistory.of(false), verbatim.of(true)],
        });
        // A note whose stray breaks differ from its own line break can line up wrongly in the
        // comparison above: the text must still come out exactly.
        if (noteText(view.state) === text) return;
      }
      const { anchor, head } = view.state.selection.main;
      const fresh = freshState(text);
      const clamp = (pos: number) => Math.min(pos, fresh.doc.length);
      view.setState(fresh.update({ selection: EditorSelection.single(clamp(anchor), clamp(head)) }).state);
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
