// The two ways the main column can be shown: the editor or the preview in its place, and focus mode,
// which hides everything around the editor.
import { el } from "../ui/page";
import { editorColumn, relativeScroll, scrollToRelative } from "../ui/layout";
import { previewEverRendered, renderPreview } from "../preview/render";
import { docState, mainEditor } from "./state";
import { splitColumn, splitOpen } from "./split";

/** Shows the preview in place of the editor column(s), or the editors in place of the preview. */
export async function togglePreview(show: boolean): Promise<void> {
  const preview = el("preview");
  const col = editorColumn();
  const splitCol = splitColumn();
  const scroller = mainEditor().view.scrollDOM;
  // A preview that never showed a note has no place to carry over to the editor; measuring it would
  // lay the page out ahead of its next frame (at start-up, before the note is in).
  const carry = show || previewEverRendered();
  const share = carry ? relativeScroll(show ? scroller : preview) : 0;
  preview.classList.toggle("hidden", !show);
  col.classList.toggle("hidden", show);
  el("fmtbar").classList.toggle("hidden", show);
  if (splitCol && splitOpen()) splitCol.classList.toggle("hidden", show);
  el("previewBtn").style.color = show ? "var(--accent)" : "";
  if (show) {
    preview.style.flex = "1 1 0";
    await renderPreview(mainEditor().getText(), docState.currentPath);
    scrollToRelative(preview, share);
  } else {
    col.style.flex = "1 1 0";
    requestAnimationFrame(() => {
      if (carry) scrollToRelative(scroller, share);
      mainEditor().focus();
    });
  }
}

export function toggleFocusMode(): void {
  const on = document.body.classList.toggle("focus");
  if (on) mainEditor().focus();
}
