// Images pasted, dropped or picked into the main editor: stored beside the open note by the native
// layer, then linked at the caret.
import { EditorView } from "@codemirror/view";
import { invoke } from "../platform/ipc";
import { openDialog } from "../platform/dialogs";
import { docState, mainEditor } from "../documents/state";
import { errorText } from "../platform/error-text";
import { setStatus } from "../ui/status";
import { insertAtCaret } from "./commands";
import { IMAGE_DIALOG_FILTER, droppedImageName, imageLink, isImageType, lastSegment, pastedImageName } from "./image-names";

const NO_NOTE = "open a note first to attach images";

function linkAtCaret(view: EditorView, name: string, target: string): void {
  view.dispatch(insertAtCaret(view.state, imageLink(name, target)));
  setStatus(`attached ${target}`);
}

/** Stores the image with `save_asset` and links it at the caret of `view`. */
export async function attachImage(view: EditorView, name: string, bytes: Uint8Array): Promise<void> {
  const notePath = docState.currentPath;
  if (notePath === null) {
    setStatus(NO_NOTE);
    return;
  }
  try {
    const target = await invoke<string>("save_asset", { notePath, name, bytes: Array.from(bytes) });
    linkAtCaret(view, name, target);
  } catch (error) {
    setStatus(`asset error: ${errorText(error)}`);
  }
}

async function attachFile(view: EditorView, file: File, name: string): Promise<void> {
  if (docState.currentPath === null) {
    setStatus(NO_NOTE);
    return;
  }
  let bytes: Uint8Array;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (error) {
    setStatus(`asset error: ${errorText(error)}`);
    return;
  }
  await attachImage(view, name, bytes);
}

/** Lets the user choose an image file and links it into the main editor. */
export async function pickImage(): Promise<void> {
  const notePath = docState.currentPath;
  if (notePath === null) {
    setStatus(NO_NOTE);
    return;
  }
  const chosen = await openDialog({ multiple: false, filters: [IMAGE_DIALOG_FILTER] });
  if (typeof chosen !== "string") return;
  try {
    const target = await invoke<string>("import_asset", { notePath, srcPath: chosen });
    linkAtCaret(mainEditor().view, lastSegment(chosen), target);
  } catch (error) {
    setStatus(`image error: ${errorText(error)}`);
  }
}

function pastedImage(event: ClipboardEvent): File | null {
  for (const item of event.clipboardData?.items ?? []) {
    if (item.kind !== "file" || !isImageType(item.type)) continue;
    const file = item.getAsFile();
    if (file) return file;
  }
  return null;
}

const carriesFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

export const imageDropAndPaste = EditorView.domEventHandlers({
  paste(event, view) {
    const file = pastedImage(event);
    if (!file) return false;
    event.preventDefault();
    void attachFile(view, file, pastedImageName(file.name, file.type, Date.now()));
    return true;
  },
  dragover(event) {
    if (!carriesFiles(event)) return false;
    event.preventDefault();
    return true;
  },
  drop(event, view) {
    const images = Array.from(event.dataTransfer?.files ?? []).filter((f) => isImageType(f.type));
    if (images.length === 0) return false;
    event.preventDefault();
    void (async () => {
      for (const file of images) await attachFile(view, file, droppedImageName(file.name, Date.now()));
    })();
    return true;
  },
});
