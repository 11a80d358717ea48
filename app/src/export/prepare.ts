// Turning the native renderer's page into the exported or printed page: the plugins' preview
// transforms run over its body, and the fixed style sheet for their notation markup is added.
import { dropDocumentActors } from "../preview/note-html";

/** Styles of the rendered notation blocks, in fixed light colours so that printouts read on paper. */
export const notationExportStyles = `
.cn-block{margin:1.1em 0;padding:12px 14px;border:1px solid #e6e9ee;border-radius:9px;background:#f7f9fb;overflow-x:auto}
.cn-head{font:700 11px/1.4 sans-serif;letter-spacing:.04em;text-transform:uppercase;color:#5a6472;margin-bottom:10px}
.cn-metawrap{margin-bottom:12px}
.cn-meta{border-collapse:collapse;font-family:sans-serif;font-size:12.5px}
.cn-meta td{border:1px solid #e6e9ee;padding:5px 14px}
.cn-meta .cn-meta-k{font-style:italic;font-weight:600;color:#5a6472;white-space:nowrap;padding-right:28px;min-width:110px}
.cn-grid{display:flex;flex-direction:column;gap:12px;font-family:ui-monospace,Menlo,monospace;font-size:14px}
.cn-section{font:700 11px/1 sans-serif;letter-spacing:.05em;text-transform:uppercase;color:#2e6f9e;margin:6px 0 -2px}
.cn-row{display:flex;flex-direction:column;gap:1px;width:max-content}
.cn-line{display:flex;align-items:stretch}
.cn-sw,.cn-dur,.cn-syl{min-width:33.6px;box-sizing:border-box;padding:0 .2em;display:inline-flex;align-items:center;justify-content:center;position:relative}
.cn-sw{color:#12233b;font-weight:600;padding:7px .2em}
.cn-dur{color:#5a6472}
.cn-syl{color:#5a6472;font-size:12px;font-family:sans-serif}
.cn-tara::after,.cn-mandra::after{content:'';position:absolute;left:50%;transform:translateX(-50%);width:3px;height:3px;border-radius:50%;background:#2e6f9e}
.cn-tara::after{top:0}
.cn-mandra::after{bottom:0}
.cn-bar{flex:none;width:1px;align-self:stretch;background:#e6e9ee;margin:0 7px}
.cn-dbar{width:2px;background:#5a6472}
.cn-s1{border-bottom:1.5px solid #12233b}
.cn-s2{border-bottom:3px double #12233b}
.cn-warn{margin-top:12px;padding-top:10px;border-top:1px solid #e6e9ee;font-family:sans-serif}
.cn-warn-head{font:700 11.5px sans-serif;color:#b0870f;margin-bottom:4px}
.cn-warn ul{margin:0;padding-left:18px}
.cn-warn li{font-size:12px;color:#5a6472}`;

export type ExportTransform = (root: HTMLElement) => unknown;

/**
 * The page with every transform run over its body (a throwing one is skipped) and the notation
 * styles in its head. A page `shownHere` goes into a frame of the window, so the note's elements
 * that would act on a document are left out of its body; an exported file keeps the note whole.
 * A page that cannot be parsed or written back is returned as it came.
 */
export function prepareExportPage(
  page: string,
  transforms: readonly ExportTransform[],
  { shownHere = false }: { shownHere?: boolean } = {},
): string {
  try {
    // A detached document: scripts in it never run and nothing of it is shown.
    const doc = new DOMParser().parseFromString(page, "text/html");
    if (shownHere) dropDocumentActors(doc.body);
    for (const transform of [...transforms]) {
      try {
        transform(doc.body);
      } catch {
        // One plugin's failure does not spoil the export.
      }
    }
    const style = doc.createElement("style");
    style.textContent = notationExportStyles;
    doc.head.append(style);
    return `<!doctype html>\n${doc.documentElement.outerHTML}`;
  } catch {
    return page;
  }
}

/**
 * The path proposed for an export: the note's path with its extension replaced (or the extension
 * appended when its last part has none), or "export.<ext>" without a note.
 */
export function proposedExportPath(currentPath: string | null, ext: string): string {
  if (currentPath === null) return `export.${ext}`;
  const dot = currentPath.lastIndexOf(".");
  const tail = dot < 0 ? "" : currentPath.slice(dot + 1);
  const hasExtension = dot >= 0 && !/[./\\]/.test(tail);
  return `${hasExtension ? currentPath.slice(0, dot) : currentPath}.${ext}`;
}
