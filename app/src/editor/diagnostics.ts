// Underline marks of the analysis' problems. They move with each edit until the next analysis
// replaces them.
import { StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";

export interface DiagnosticMark {
  from: number;
  to: number;
  severity: string;
  message?: string;
}

export const setDiagnosticMarks = StateEffect.define<readonly DiagnosticMark[]>();

export const diagnosticClass = (severity: string) => (severity === "error" ? "cm-diag-error" : "cm-diag-warn");

/** Marks for a document of `length`: empty ranges dropped, ends past the text cut to it, sorted by start. */
export function diagnosticDecorations(marks: readonly DiagnosticMark[], length: number): DecorationSet {
  const ranges = marks
    .map((m) => ({ ...m, from: Math.max(0, Math.min(m.from, length)), to: Math.min(m.to, length) }))
    .filter((m) => m.to > m.from)
    .sort((a, b) => a.from - b.from)
    .map((m) =>
      Decoration.mark({
        class: diagnosticClass(m.severity),
        ...(m.message ? { attributes: { title: m.message } } : {}),
      }).range(m.from, m.to),
    );
  return Decoration.set(ranges, true);
}

export const diagnosticMarks = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    let next = marks.map(tr.changes);
    for (const effect of tr.effects) {
      if (effect.is(setDiagnosticMarks)) next = diagnosticDecorations(effect.value, tr.state.doc.length);
    }
    return next;
  },
  provide: (field) => EditorView.decorations.from(field),
});
