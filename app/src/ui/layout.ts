// Pane layout: splitters and stored widths, the editor/preview switch, focus mode, the theme and
// the side tabs.
import { EditorView } from "@codemirror/view";
import { el, pageElements } from "./page";

export interface PaneWidth {
  key: string;
  min: number;
  max: number;
  fallback: number;
}

export const SIDEBAR_WIDTH: PaneWidth = { key: "quorin.sidebarW", min: 160, max: 420, fallback: 264 };
export const NOTELIST_WIDTH: PaneWidth = { key: "quorin.notelistW", min: 200, max: 460, fallback: 288 };

export const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** A stored width as a whole number of pixels, or null when missing, zero or not a number. */
export function storedWidth(value: string | null): number | null {
  if (value === null) return null;
  const n = Number.parseInt(value, 10);
  return Number.isFinite(n) && n !== 0 ? n : null;
}

export function attachSplitter(
  splitter: HTMLElement,
  onMove: (x: number) => void,
  onRelease: () => void,
): void {
  splitter.addEventListener("mousedown", (down) => {
    down.preventDefault();
    splitter.classList.add("dragging");
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    const move = (event: MouseEvent) => onMove(event.clientX);
    const up = () => {
      splitter.classList.remove("dragging");
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
      onRelease();
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
  });
}

function storeWidth(pane: HTMLElement, width: PaneWidth): void {
  const px = Number.parseInt(pane.style.width, 10);
  localStorage.setItem(width.key, String(Number.isFinite(px) ? px : width.fallback));
}

export function attachPaneSplitters(): void {
  const sidebar = el("sidebar");
  const notelist = el("notelist");
  attachSplitter(
    el("split-sidebar"),
    (x) => (sidebar.style.width = `${clamp(x - el("body").getBoundingClientRect().left, SIDEBAR_WIDTH.min, SIDEBAR_WIDTH.max)}px`),
    () => storeWidth(sidebar, SIDEBAR_WIDTH),
  );
  attachSplitter(
    el("split-notelist"),
    (x) => (notelist.style.width = `${clamp(x - notelist.getBoundingClientRect().left, NOTELIST_WIDTH.min, NOTELIST_WIDTH.max)}px`),
    () => storeWidth(notelist, NOTELIST_WIDTH),
  );
}

export function restorePaneWidths(): void {
  for (const [pane, width] of [
    [el("sidebar"), SIDEBAR_WIDTH],
    [el("notelist"), NOTELIST_WIDTH],
  ] as const) {
    const stored = storedWidth(localStorage.getItem(width.key));
    if (stored !== null) pane.style.width = `${stored}px`;
  }
}

/** Scroll top as a share of the scrollable height; 0 when the area cannot scroll. */
export function relativeScroll(area: HTMLElement): number {
  const range = area.scrollHeight - area.clientHeight;
  return range > 0 ? area.scrollTop / range : 0;
}

export function scrollToRelative(area: HTMLElement, share: number): void {
  area.scrollTop = share * Math.max(0, area.scrollHeight - area.clientHeight);
}

let editorCol: HTMLElement | null = null;

export function setEditorColumn(col: HTMLElement): void {
  editorCol = col;
}

/** The main editor's column, set once at start-up. */
export const editorColumn = (): HTMLElement => editorCol!;

export function previewShownNow(): boolean {
  return !el("preview").classList.contains("hidden");
}

/** Keeps the main caret in the vertical centre while focus mode is on. */
export const centreCaret = EditorView.updateListener.of((update) => {
  if (!document.body.classList.contains("focus") || !(update.docChanged || update.selectionSet)) return;
  requestAnimationFrame(() => {
    const view = update.view;
    view.dispatch({ effects: EditorView.scrollIntoView(view.state.selection.main.head, { y: "center" }) });
  });
});

/** Where the theme choice goes once it changed: the folder's preferences hook in here. */
export const themeSettings = { onThemeChanged: (_theme: "dark" | "light"): void => {} };

export function toggleTheme(): void {
  const root = document.documentElement;
  const dark = root.getAttribute("data-theme") !== "dark";
  root.setAttribute("data-theme", dark ? "dark" : "");
  themeSettings.onThemeChanged(dark ? "dark" : "light");
}

/** Runs when a side tab is shown, by tab id ("tags" redraws the tag pane; plugins add theirs). */
export const sideTabHooks = new Map<string, () => void>();

export function activateSideTab(id: string): void {
  const { byId, sideTabs } = pageElements();
  for (const tab of sideTabs.querySelectorAll<HTMLElement>(".side-tab")) {
    tab.classList.toggle("active", tab.dataset.tab === id);
  }
  for (const pane of byId.sidebarBody.querySelectorAll<HTMLElement>(":scope > .side-pane")) {
    pane.classList.toggle("active", pane.id === `pane-${id}`);
  }
  sideTabHooks.get(id)?.();
}

export function wireSideTabs(): void {
  const { sideTabs } = pageElements();
  sideTabs.addEventListener("click", (event) => {
    const tab = (event.target as Element).closest<HTMLElement>(".side-tab");
    if (tab && sideTabs.contains(tab) && tab.dataset.tab !== undefined) activateSideTab(tab.dataset.tab);
  });
}
