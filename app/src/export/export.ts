// Exporting the main editor's text, unsaved edits included, as an HTML page or a Word document,
// and printing it through a hidden frame (the print dialog can also save a PDF).
import { invoke } from "../platform/ipc";
import { saveDialog } from "../platform/dialogs";
import { docState, mainEditor } from "../documents/state";
import { errorText } from "../platform/error-text";
import { previewTransforms, resolveImages } from "../preview/render";
import { setStatus } from "../ui/status";
import { el } from "../ui/page";
import { builtinActions } from "../palette/commands";
import { prepareExportPage, proposedExportPath } from "./prepare";

export const PRINT_DELAY_MS = 250;
export const PRINT_FRAME_LIFETIME_MS = 2000;
const PRINT_FRAME_STYLE = "position:fixed;right:0;bottom:0;width:0;height:0;border:0;opacity:0";

/** The rendered, prepared page of the main editor's text, for a file or for the print frame. */
async function exportPage(shownHere = false): Promise<string> {
  const page = await invoke<string>("render_html", { source: mainEditor().getText() });
  return prepareExportPage(page, previewTransforms, { shownHere });
}

export async function exportHtml(): Promise<void> {
  try {
    const page = await exportPage(true);
    // The shell's dialog asks before an existing file is replaced.
    const path = await saveDialog({
      defaultPath: proposedExportPath(docState.currentPath, "html"),
      filters: [{ name: "HTML", extensions: ["html"] }],
    });
    if (!path) return;
    await invoke("write_file", { path, contents: page });
    setStatus("exported HTML");
  } catch (error) {
    setStatus(`export error: ${errorText(error)}`);
  }
}

export async function exportToDocx(): Promise<void> {
  try {
    const path = await saveDialog({
      defaultPath: proposedExportPath(docState.currentPath, "docx"),
      filters: [{ name: "Word", extensions: ["docx"] }],
    });
    if (!path) return;
    await invoke("export_docx", { path, source: mainEditor().getText() });
    setStatus("exported DOCX");
  } catch (error) {
    setStatus(`export error: ${errorText(error)}`);
  }
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function printNote(): Promise<void> {
  let frame: HTMLIFrameElement | null = null;
  try {
    const page = await exportPage(true);
    frame = document.createElement("iframe");
    frame.setAttribute("aria-hidden", "true");
    frame.setAttribute("style", PRINT_FRAME_STYLE);
    document.body.append(frame);
    const doc = frame.contentDocument;
    const win = frame.contentWindow;
    if (!doc || !win) throw new Error("the print frame has no document");
    doc.open();
    doc.write(page);
    doc.close();
    await resolveImages(doc.body, docState.currentPath);
    await pause(PRINT_DELAY_MS);
    win.focus();
    win.print();
    const printed = frame;
    setTimeout(() => printed.remove(), PRINT_FRAME_LIFETIME_MS);
    frame = null;
    setStatus("print dialog opened — choose “Save as PDF”");
  } catch (error) {
    frame?.remove();
    setStatus(`pdf error: ${errorText(error)}`);
  }
}

/** The header buttons and the three palette commands. */
export function installExport(): void {
  const actions = { exportHtml, exportToDocx, printNote };
  for (const [name, action] of Object.entries(actions)) builtinActions.set(name, action);
  el("export").addEventListener("click", () => void exportHtml());
  el("exportDocx").addEventListener("click", () => void exportToDocx());
  el("exportPdf").addEventListener("click", () => void printNote());
}
