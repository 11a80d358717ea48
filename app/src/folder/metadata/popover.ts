// The metadata popover of the note in the editor: pin, status and tags.
import { docState, metadata } from "../../documents/state";
import { el } from "../../ui/page";
import { setStatus } from "../../ui/status";
import { noteStatuses } from "../model";
import { tagColour } from "../browser";
import { dot, onOwnClick } from "../dom";
import { elt } from "../../ui/dom";
import { changeCurrentNoteMeta, currentEntry } from "./apply";
import { ENCRYPTED_META, metadataAllowed, typedTag } from "./meta";

const shown = (): boolean => !el("metaPopover").classList.contains("hidden");

export function openMetaPopover(): void {
  if (docState.currentPath === null) {
    setStatus("open a note first");
    return;
  }
  const entry = currentEntry();
  if (!entry) {
    setStatus("metadata needs an open vault");
    return;
  }
  if (!metadataAllowed(entry)) {
    setStatus(ENCRYPTED_META);
    return;
  }
  el("metaPopover").classList.remove("hidden");
  fillMetaPopover();
  el("metaTagInput").focus();
}

export function closeMetaPopover(): void {
  el("metaPopover").classList.add("hidden");
}

export function refreshMetaPopover(): void {
  if (shown()) fillMetaPopover();
}

function statusButton(label: string, on: boolean, onClick: () => void): HTMLElement {
  const button = elt("button", `sbtn${on ? " on" : ""}`, label);
  button.addEventListener("click", onClick);
  return button;
}

export function fillMetaPopover(): void {
  const entry = currentEntry();
  if (!entry) return;
  el("metaFile").textContent = entry.title;
  el("metaPin").classList.toggle("on", entry.pinned);
  const buttons = [statusButton("None", entry.status === null, () => void changeCurrentNoteMeta({ status: null }))];
  for (const status of noteStatuses) {
    const on = entry.status === status.id;
    const button = statusButton(status.label, on, () => void changeCurrentNoteMeta({ status: status.id }));
    if (on) button.style.background = `${status.colour}22`;
    button.prepend(dot("sdot", status.colour));
    buttons.push(button);
  }
  el("metaStatus").replaceChildren(...buttons);
  const chips = entry.tags.map((tag) => {
    const chip = elt("span", "chip", tag);
    chip.style.background = tagColour(tag);
    const remove = elt("span", "x", "✕");
    onOwnClick(remove, () => void changeCurrentNoteMeta({ tags: entry.tags.filter((t) => t !== tag) }));
    chip.append(remove);
    return chip;
  });
  el("metaTags").replaceChildren(...chips);
}

function tagInputKey(event: KeyboardEvent): void {
  const input = event.currentTarget as HTMLInputElement;
  if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    closeMetaPopover();
    return;
  }
  if (event.key !== "Enter") return;
  event.preventDefault();
  const tag = typedTag(input.value);
  input.value = "";
  const entry = currentEntry();
  if (entry && tag !== "" && !entry.tags.includes(tag)) void changeCurrentNoteMeta({ tags: [...entry.tags, tag] });
}

export function wireMetaPopover(): void {
  metadata.refreshIfShown = refreshMetaPopover;
  el("metaBtn").addEventListener("click", openMetaPopover);
  el("metaClose").addEventListener("click", closeMetaPopover);
  el("metaPopover").addEventListener("mousedown", (event) => {
    if (event.target === el("metaPopover")) closeMetaPopover();
  });
  el("metaPin").addEventListener("click", () => {
    const entry = currentEntry();
    if (entry) void changeCurrentNoteMeta({ pinned: !entry.pinned });
  });
  el("metaTagInput").addEventListener("keydown", tagInputKey);
}
