// Each note keeps its own line break. The editor's state splits the text only at that break and
// joins it again with it, so a note written with "\r\n" comes back out byte for byte; text that
// arrives with other breaks (pasted, dropped, inserted by a command or a plugin) takes the note's.
import { Annotation, EditorState, type ChangeSpec, type Extension } from "@codemirror/state";

/** The line break of a text: that of its first line break, "\n" for a text without one. */
export function lineBreakOf(text: string): string {
  const at = text.search(/[\r\n]/);
  if (at < 0 || text[at] === "\n") return "\n";
  return text[at + 1] === "\n" ? "\r\n" : "\r";
}

/** Marks a transaction whose inserted text is the note's own, breaks and all (a reload from disk). */
export const verbatim = Annotation.define<boolean>();

const ANY_BREAK = /\r\n|\r|\n/g;

/** The changes that give `lines` (inserted text split at `own`, starting at `from`) only `own` breaks. */
function ownBreakFixes(lines: readonly string[], from: number, own: string): ChangeSpec[] {
  const fixes: ChangeSpec[] = [];
  let lineStart = from;
  lines.forEach((line, n) => {
    // A "\r\n" split at a one-character break leaves its other half beside that break: it goes.
    let start = 0;
    let end = line.length;
    if (own === "\n" && n < lines.length - 1 && line.endsWith("\r")) {
      end--;
      fixes.push({ from: lineStart + end, to: lineStart + end + 1 });
    }
    if (own === "\r" && n > 0 && line.startsWith("\n")) {
      start++;
      fixes.push({ from: lineStart, to: lineStart + 1 });
    }
    for (const stray of line.slice(start, end).matchAll(ANY_BREAK)) {
      const at = lineStart + start + stray.index;
      fixes.push({ from: at, to: at + stray[0].length, insert: own });
    }
    lineStart += line.length + 1;
  });
  return fixes;
}

/**
 * Rewrites the line breaks of inserted text that are not the note's own into the note's. The
 * rewrite is a second, sequential change, so the transaction's selection follows it.
 */
const ownBreaksOnly = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || tr.annotation(verbatim)) return tr;
  const own = tr.startState.lineBreak;
  const fixes: ChangeSpec[] = [];
  tr.changes.iterChanges((_fromA, _toA, fromB, _toB, inserted) => {
    if (inserted.length > 0) fixes.push(...ownBreakFixes(inserted.toJSON(), fromB, own));
  });
  return fixes.length === 0 ? tr : [tr, { changes: fixes, sequential: true }];
});

/** The state extensions that keep `text`'s line break. */
export function keepLineBreak(text: string): Extension {
  return [EditorState.lineSeparator.of(lineBreakOf(text)), ownBreaksOnly];
}

/** The whole text with the note's own line break, joined in one step into one flat string. */
export function noteText(state: EditorState): string {
  return state.doc.toJSON().join(state.lineBreak);
}
