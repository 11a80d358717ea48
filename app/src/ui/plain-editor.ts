// A plain Markdown editor used while the full editor is not part of the page yet: CodeMirror with
// history, Markdown (fenced-code languages loaded on demand) and the analysis underline marks.
import { EditorState, StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, drawSelection, keymap, type DecorationSet } from "@codemirror/view";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { defaultHighlightStyle, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import type { MainEditorHandle } from "../documents/state";

interface Problem {
  from: number;
  to: number;
  severity: string;
  message: string;
}

const setProblemsEffect = StateEffect.define<Problem[]>();

const problemField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    marks = marks.map(tr.changes);
    for (const effect of tr.effects) {
      if (!effect.is(setProblemsEffect)) continue;
      const len = tr.state.doc.length;
      const ranges = effect.value
        .map((p) => ({ ...p, from: Math.min(p.from, len), to: Math.min(Math.max(p.to, p.from), len) }))
        .filter((p) => p.to > p.from)
        .sort((a, b) => a.from - b.from)
        .map((p) =>
          Decoration.mark({ class: `cm-problem cm-problem-${p.severity}`, attributes: { title: p.message } }).range(p.from, p.to),
        );
      marks = Decoration.set(ranges, true);
    }
    return marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

export interface PlainEditorOptions {
  doc?: string;
  onChange?: (text: string) => void;
  extensions?: Extension[];
}

export function createPlainEditor(parent: HTMLElement, opts: PlainEditorOptions = {}): MainEditorHandle {
  const extensions = (): Extension[] => [
    history(),
    drawSelection(),
    indentOnInput(),
    keymap.of([...defaultKeymap, ...historyKeymap, indentWithTab]),
    markdown({ base: markdownLanguage, codeLanguages: languages }),
    syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
    EditorView.lineWrapping,
    problemField,
    EditorView.updateListener.of((update) => {
      if (update.docChanged) opts.onChange?.(update.state.doc.toString());
    }),
    ...(opts.extensions ?? []),
  ];
  const view = new EditorView({ parent, state: EditorState.create({ doc: opts.doc ?? "", extensions: extensions() }) });
  return {
    view,
    getText: () => view.state.doc.toString(),
    setText: (text) => view.setState(EditorState.create({ doc: text, extensions: extensions() })),
    focus: () => view.focus(),
    setProblems: (diags) => view.dispatch({ effects: setProblemsEffect.of(diags) }),
  };
}
