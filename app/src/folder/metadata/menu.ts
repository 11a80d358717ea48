// The note cards' context menu: status, favourite, AI tags and tag toggles for one note or the selection.
import { setStatus } from "../../ui/status";
import { browser, tagColour, tagCounts } from "../browser";
import { compareText, noteStatuses, type FileEntry } from "../model";
import { dot } from "../dom";
import { elt } from "../../ui/dom";
import { applyMetaToNotes } from "./apply";
import { ENCRYPTED_META, metadataAllowed, toggleTagChange, type MetaChange } from "./meta";
import { tagNotesWithAi } from "./ai-tagging";

const NBSP = "\u00a0";
const EDGE = 6;
const MARGIN = 8;

let openMenu: HTMLElement | null = null;
let detach: (() => void) | null = null;

export function closeNoteMenu(): void {
  openMenu?.remove();
  openMenu = null;
  detach?.();
  detach = null;
}

/** Where a menu of the given size goes so that it stays inside the window. */
export function menuPosition(x: number, y: number, w: number, h: number, winW: number, winH: number): { left: number; top: number } {
  return {
    left: Math.max(EDGE, Math.min(x, winW - w - MARGIN)),
    top: Math.max(EDGE, Math.min(y, winH - h - MARGIN)),
  };
}

function item(menu: HTMLElement, lead: HTMLElement | string, label: string, active: boolean, act: () => unknown): HTMLElement {
  const row = elt("div", `ctx-item${active ? " active" : ""}`);
  row.append(lead, elt("span", "", label));
  row.addEventListener("click", () => {
    closeNoteMenu();
    void act();
  });
  menu.append(row);
  return row;
}

function buildMenu(targets: FileEntry[]): HTMLElement {
  const menu = elt("div", "ctx-menu");
  const apply = (change: (e: FileEntry) => MetaChange) => applyMetaToNotes(targets, change);
  menu.append(elt("div", "ctx-label", targets.length > 1 ? `Set status · ${targets.length} notes` : "Set status"));
  for (const status of noteStatuses) {
    const all = targets.every((e) => e.status === status.id);
    item(menu, dot("ctx-dot", status.colour), status.label, all, () => apply(() => ({ status: status.id })));
  }
  const none = targets.every((e) => e.status === null);
  item(menu, elt("span", "ctx-dot ctx-dot-none"), "Clear status", none, () => apply(() => ({ status: null })));
  menu.append(elt("div", "ctx-sep"));
  if (targets.every((e) => e.pinned)) item(menu, `★${NBSP}`, " Remove favourite", true, () => apply(() => ({ pinned: false })));
  else item(menu, `☆${NBSP}`, " Favourite", false, () => apply(() => ({ pinned: true })));
  menu.append(elt("div", "ctx-sep"));
  item(menu, `✨${NBSP}`, " Generate tags with AI", false, () => tagNotesWithAi(targets));
  const tags = [...tagCounts(browser.files).keys()].sort(compareText);
  if (tags.length > 0) {
    menu.append(elt("div", "ctx-sep"), elt("div", "ctx-label", "Toggle tag"));
    const group = elt("div", "ctx-tags");
    for (const tag of tags) {
      const all = targets.every((e) => e.tags.includes(tag));
      const row = item(group, dot("ctx-dot", tagColour(tag)), tag, all, () => apply(toggleTagChange(targets, tag)));
      if (all) row.append(elt("span", "ctx-check", "✓"));
    }
    menu.append(group);
  }
  return menu;
}

function closeOnOutsideEvents(menu: HTMLElement): void {
  const press = (event: MouseEvent) => {
    if (!menu.contains(event.target as Node)) closeNoteMenu();
  };
  const key = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    event.stopImmediatePropagation();
    closeNoteMenu();
  };
  const close = () => closeNoteMenu();
  document.addEventListener("mousedown", press, true);
  window.addEventListener("keydown", key, true);
  window.addEventListener("scroll", close, true);
  window.addEventListener("resize", close);
  detach = () => {
    document.removeEventListener("mousedown", press, true);
    window.removeEventListener("keydown", key, true);
    window.removeEventListener("scroll", close, true);
    window.removeEventListener("resize", close);
  };
}

export function showNoteMenu(x: number, y: number, entry: FileEntry): void {
  closeNoteMenu();
  const targets = browser.selection.targets(entry);
  if (!targets.every(metadataAllowed)) {
    setStatus(ENCRYPTED_META);
    return;
  }
  const menu = buildMenu(targets);
  document.body.append(menu);
  const box = menu.getBoundingClientRect();
  const { left, top } = menuPosition(x, y, box.width, box.height, window.innerWidth, window.innerHeight);
  menu.style.left = `${left}px`;
  menu.style.top = `${top}px`;
  openMenu = menu;
  closeOnOutsideEvents(menu);
}
