// The browsing surface of the open folder: the folder tree, the note list with its cards, filters,
// sorting and search, the tag pane, and a card's outline popover.
import { invoke } from "../platform/ipc";
import { docState, folder } from "../documents/state";
import { openPath } from "../documents/documents";
import { el } from "../ui/page";
import { setStatus } from "../ui/status";
import {
  CardSelection,
  VAULT_PREFIX,
  appendNewHits,
  buildFolderTree,
  compareText,
  filterNotes,
  folderCount,
  folderOf,
  isHexColour,
  nextSortMode,
  noteStatuses,
  plural,
  relativeTime,
  scanHeadings,
  sortModes,
  sortNotes,
  sortedDirs,
  statusById,
  tagColour as colourOf,
  type FileEntry,
  type FolderNode,
  type SearchHit,
  type SortMode,
} from "./model";
import { folderLoad, noteMeta } from "./seams";
import type { SearchProvider } from "../plugins/host/types";
import { dot, onOwnClick } from "./dom";
import { elt } from "../ui/dom";
import { icon } from "./icons";
import { VirtualList } from "./virtual-list";

export const browser = {
  root: "",
  files: [] as FileEntry[],
  tree: buildFolderTree([]),
  selectedFolder: "",
  searchResults: null as SearchHit[] | null,
  sortMode: "modified" as SortMode,
  tagFilter: null as string | null,
  statusFilter: null as string | null,
  pinnedOnly: false,
  tagColors: {} as Record<string, string>,
  selection: new CardSelection(),
};

/** Search functions of plugins, asked in registration order after the folder search. */
export const searchProviders: SearchProvider[] = [];

export const getFiles = (): FileEntry[] => browser.files;
export const getVaultRoot = (): string => browser.root;
export const tagColour = (tag: string): string => colourOf(tag, browser.tagColors);

/** Replaces the file list (also the page-wide copy that opening and saving read). */
export function setFiles(files: FileEntry[]): void {
  browser.files = files;
  browser.tree = buildFolderTree(files);
  folder.files = files;
}

/** A note's text for the outline and for tagging; a note that cannot be read gives the empty text. */
export async function readNoteText(path: string): Promise<string> {
  try {
    return path.startsWith(VAULT_PREFIX)
      ? await invoke<string>("vault_load", { rel: path.slice(VAULT_PREFIX.length) })
      : await invoke<string>("load_document", { path });
  } catch {
    return "";
  }
}

// ---- folder tree ----

function emptySide(target: HTMLElement, first: string, second: string): void {
  const box = elt("div", "side-empty", first);
  box.append(elt("br"), second);
  target.replaceChildren(box);
}

function treeRow(className: string, indent: number, name: string, count: number, active: boolean): HTMLElement {
  const row = elt("div", `trow ${className}${active ? " active" : ""}`);
  row.style.paddingLeft = `${indent}px`;
  row.append(elt("span", "nm", name), elt("span", "badge", String(count)));
  return row;
}

function folderRows(node: FolderNode, path: string, depth: number, out: HTMLElement[]): void {
  for (const child of sortedDirs(node)) {
    const rel = path === "" ? child.name : `${path}/${child.name}`;
    const row = treeRow("tdir", 8 + 13 * depth, child.name, folderCount(child), rel === browser.selectedFolder);
    const chev = icon("chevron", `chev${child.expanded ? " open" : ""}`);
    onOwnClick(chev, () => {
      child.expanded = !child.expanded;
      renderFolderTree();
    });
    row.prepend(chev, icon(child.expanded ? "folderOpen" : "folder", "ticon"));
    row.addEventListener("click", () => {
      child.expanded = true;
      selectFolder(rel);
    });
    out.push(row);
    if (child.expanded) folderRows(child, rel, depth + 1, out);
  }
}

export function renderFolderTree(): void {
  const list = el("filelist");
  if (browser.files.length === 0) {
    emptySide(list, "No folder open.", "Open a folder to browse notebooks.");
    return;
  }
  const all = treeRow("tall", 10, "All Notes", browser.files.length, browser.selectedFolder === "");
  all.prepend(icon("stack", "ticon"));
  all.addEventListener("click", () => selectFolder(""));
  const rows: HTMLElement[] = [all];
  folderRows(browser.tree, "", 0, rows);
  list.replaceChildren(...rows);
}

export function selectFolder(rel: string): void {
  browser.selectedFolder = rel;
  clearSearch();
  renderFolderTree();
  renderNoteList();
}

// ---- note list ----

function scope(text: string): void {
  el("nlScope").textContent = text;
}

function emptyList(text: string): void {
  el("nlList").replaceChildren(elt("div", "nl-empty", text));
}

function hitCard(hit: SearchHit): HTMLElement {
  const card = elt("div", `ncard${hit.path === docState.currentPath ? " active" : ""}`);
  const meta = elt("div", "m");
  meta.append(elt("span", "hit", `${hit.count} ${hit.count === 1 ? "match" : "matches"}`), elt("span", "dir", folderOf(hit.rel)));
  card.append(elt("div", "t", hit.title), elt("div", "x", hit.preview), meta);
  card.addEventListener("click", () => void openPath(hit.path, hit.line));
  return card;
}

function noteCard(entry: FileEntry): HTMLElement {
  const classes = ["ncard"];
  if (entry.path === docState.currentPath) classes.push("active");
  if (browser.selection.paths.has(entry.path)) classes.push("selected");
  const card = elt("div", classes.join(" "));
  card.dataset.path = entry.path;

  const row1 = elt("div", "row1");
  if (entry.pinned) {
    const pin = icon("star", "pin");
    pin.title = "Favourite";
    row1.append(pin);
  }
  if (entry.encrypted) {
    const lock = elt("span", "enc", "🔒");
    lock.title = "Encrypted at rest";
    row1.append(lock);
  }
  row1.append(elt("span", "t", entry.title));
  const status = statusById(entry.status);
  if (status) row1.append(dot("sdot", status.colour, status.label));

  const meta = elt("div", "m");
  meta.append(elt("span", "date", relativeTime(entry.modified)), elt("span", "dir", folderOf(entry.rel)));

  const foot = elt("div", "nl-foot");
  if (entry.tags.length > 0) {
    const chips = elt("div", "chips");
    for (const tag of entry.tags) {
      const chip = elt("span", "chip", tag);
      chip.dataset.tag = tag;
      chip.style.background = tagColour(tag);
      onOwnClick(chip, () => setTagFilter(tag));
      chips.append(chip);
    }
    foot.append(chips);
  }
  const outline = icon("outline", "nl-ol-btn");
  outline.title = "Outline — jump to a heading in this note";
  onOwnClick(outline, () => void toggleOutlinePopover(card, entry.path, outline));
  foot.append(outline);

  card.append(row1, elt("div", "x", entry.excerpt || "—"), meta, foot);
  card.addEventListener("click", (event) => cardClicked(event, entry));
  card.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    noteMeta.showMenu(event.clientX, event.clientY, entry);
  });
  return card;
}

// Made on first use: the list element exists only once the page has been looked up.
let noteRows: VirtualList<FileEntry> | null = null;
let hitRows: VirtualList<SearchHit> | null = null;

function showNotes(notes: readonly FileEntry[]): void {
  noteRows ??= new VirtualList(el("nlList"), { draw: noteCard, key: (entry) => entry.path });
  noteRows.show(notes);
}

function showHits(hits: readonly SearchHit[]): void {
  hitRows ??= new VirtualList(el("nlList"), { draw: hitCard, key: (hit) => hit.path });
  hitRows.show(hits);
}

function cardClicked(event: MouseEvent, entry: FileEntry): void {
  const { selection } = browser;
  if (event.ctrlKey || event.metaKey) {
    selection.toggle(entry.path);
    renderNoteList();
  } else if (event.shiftKey) {
    selection.extend(entry);
    renderNoteList();
  } else {
    if (selection.paths.size > 0) {
      selection.clear();
      renderNoteList();
    }
    void openPath(entry.path);
  }
}

export function renderNoteList(): void {
  renderFilterChips();
  if (browser.searchResults !== null) {
    const hits = browser.searchResults;
    scope(`Search — ${plural(hits.length, "file")}`);
    if (hits.length === 0) emptyList("No matches.");
    else showHits(hits);
    return;
  }
  if (browser.files.length === 0) {
    scope("No folder");
    emptyList("Open a folder (⌘/Ctrl+O, or the folder icon in the sidebar) to see your notes.");
    return;
  }
  const notes = sortNotes(
    filterNotes(browser.files, {
      folder: browser.selectedFolder,
      pinnedOnly: browser.pinnedOnly,
      status: browser.statusFilter,
      tag: browser.tagFilter,
    }),
    browser.sortMode,
  );
  browser.selection.visible = notes;
  scope(`${browser.selectedFolder || "All Notes"} · ${notes.length}`);
  if (notes.length === 0) emptyList("No notes in this notebook.");
  else showNotes(notes);
}

// ---- filter chips ----

function filterChip(label: string, on: boolean, onClick: () => void): HTMLElement {
  const chip = elt("button", `fchip${on ? " on" : ""}`, label);
  chip.addEventListener("click", () => {
    onClick();
    renderNoteList();
  });
  return chip;
}

export function renderFilterChips(): void {
  const box = el("nlFilters");
  box.replaceChildren();
  if (browser.files.length === 0 || browser.searchResults !== null) return;
  box.append(filterChip("★ Pinned", browser.pinnedOnly, () => (browser.pinnedOnly = !browser.pinnedOnly)));
  for (const status of noteStatuses) {
    const on = browser.statusFilter === status.id;
    const chip = filterChip(status.label, on, () => (browser.statusFilter = on ? null : status.id));
    const swatch = dot("", status.colour);
    Object.assign(swatch.style, { width: "8px", height: "8px", borderRadius: "50%", display: "inline-block", marginRight: "5px" });
    chip.prepend(swatch);
    box.append(chip);
  }
  const tag = browser.tagFilter;
  if (tag !== null) {
    const chip = filterChip(`#${tag}`, true, () => (browser.tagFilter = null));
    const swatch = dot("", tagColour(tag));
    Object.assign(swatch.style, { width: "8px", height: "8px", borderRadius: "50%", display: "inline-block", marginRight: "5px" });
    chip.prepend(swatch);
    chip.append(elt("span", "x", "✕"));
    box.append(chip);
  }
}

// ---- tag pane and colours ----

export function tagCounts(files: readonly FileEntry[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const entry of files) for (const tag of entry.tags) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  return counts;
}

export function renderTagPane(): void {
  const list = el("tagList");
  const counts = tagCounts(browser.files);
  if (counts.size === 0) {
    emptySide(list, "No tags yet.", "Add tags with the metadata button (top bar).");
    return;
  }
  const rows = [...counts.keys()].sort(compareText).map((tag) => {
    const row = elt("div", `tag-row${tag === browser.tagFilter ? " active" : ""}`);
    const swatch = dot("swatch", tagColour(tag), "Set colour");
    onOwnClick(swatch, () => pickTagColour(tag));
    row.append(swatch, elt("span", "nm", tag), elt("span", "badge", String(counts.get(tag))));
    row.addEventListener("click", () => setTagFilter(browser.tagFilter === tag ? null : tag));
    return row;
  });
  list.replaceChildren(...rows);
}

export function setTagFilter(tag: string | null): void {
  browser.tagFilter = tag;
  renderNoteList();
  renderTagPane();
}

export function pickTagColour(tag: string): void {
  const input = elt("input");
  input.type = "color";
  Object.assign(input.style, { position: "fixed", left: "-100px", top: "-100px", opacity: "0" });
  const stored = browser.tagColors[tag];
  if (isHexColour(stored)) input.value = stored.toLowerCase();
  input.addEventListener("change", () => {
    browser.tagColors[tag] = input.value;
    if (browser.root) folderLoad.saveWorkspaceConfig().catch(() => {});
    renderTagPane();
    renderNoteList();
    noteMeta.refreshPopover();
    input.remove();
  });
  document.body.append(input);
  input.click();
}

// ---- search and sorting ----

const SEARCH_DELAY_MS = 200;
let pendingSearch: ReturnType<typeof setTimeout> | undefined;
/** Only the newest search may write its hits: a newer query, a cleared box or another folder ends the rest. */
let searchGeneration = 0;

/** Leaves search mode and drops any search still under way. */
export function clearSearch(): void {
  clearTimeout(pendingSearch);
  searchGeneration++;
  (el("noteSearch") as HTMLInputElement).value = "";
  browser.searchResults = null;
}

export async function collectHits(query: string): Promise<SearchHit[]> {
  let hits: SearchHit[] = [];
  try {
    hits = await invoke<SearchHit[]>("search_vault", { root: browser.root, query });
  } catch {
    // A failed search counts as no hits.
  }
  for (const provider of searchProviders) {
    try {
      hits = appendNewHits(hits, await provider(query));
    } catch {
      // A provider that fails is skipped.
    }
  }
  return hits;
}

function searchInput(): void {
  clearTimeout(pendingSearch);
  const generation = ++searchGeneration;
  const query = (el("noteSearch") as HTMLInputElement).value.trim();
  if (query.length < 2) {
    browser.searchResults = null;
    renderNoteList();
    return;
  }
  pendingSearch = setTimeout(async () => {
    const hits = await collectHits(query);
    if (generation !== searchGeneration) return;
    browser.searchResults = hits;
    renderNoteList();
  }, SEARCH_DELAY_MS);
}

function cycleSort(): void {
  browser.sortMode = nextSortMode(browser.sortMode);
  const button = el("sortBtn");
  const label = sortModes.find((m) => m.id === browser.sortMode)?.label ?? "";
  const text = [...button.childNodes].find((n) => n.nodeType === Node.TEXT_NODE);
  if (text) text.textContent = label;
  else button.prepend(label);
  renderNoteList();
}

// ---- outline popover ----

const OUTLINE_FILTER_FROM = 9;

export async function toggleOutlinePopover(card: HTMLElement, path: string, button: HTMLElement): Promise<void> {
  const open = card.querySelector(":scope > .nl-ol");
  if (open) {
    open.remove();
    button.classList.remove("on");
    return;
  }
  button.classList.add("on");
  const popover = elt("div", "nl-ol");
  popover.addEventListener("click", (event) => event.stopPropagation());
  card.append(popover);
  const headings = scanHeadings(await readNoteText(path));
  if (headings.length === 0) {
    popover.append(elt("div", "nl-ol-empty", "No headings"));
    return;
  }
  const rows = elt("div", "nl-ol-rows");
  const rowEls = headings.map((h) => {
    const row = elt("div", "nl-ol-row", h.text || "(untitled)");
    row.style.paddingLeft = `${6 + 12 * (h.level - 1)}px`;
    onOwnClick(row, () => void openPath(path, h.line));
    return row;
  });
  rows.append(...rowEls);
  if (headings.length >= OUTLINE_FILTER_FROM) {
    const filter = elt("input", "nl-ol-search");
    filter.spellcheck = false;
    filter.placeholder = `Filter ${headings.length} headings…`;
    filter.addEventListener("keydown", (event) => event.stopPropagation());
    const none = elt("div", "nl-ol-none", "No match");
    filter.addEventListener("input", () => {
      const needle = filter.value.trim().toLowerCase();
      let shown = 0;
      rowEls.forEach((row, i) => {
        const show = (headings[i]?.text ?? "").toLowerCase().includes(needle);
        row.style.display = show ? "" : "none";
        if (show) shown++;
      });
      if (shown === 0) rows.append(none);
      else none.remove();
    });
    popover.append(filter, rows);
    filter.focus();
  } else {
    popover.append(rows);
  }
}

/** Redraws everything that shows the file list. */
export function redrawAll(): void {
  renderFolderTree();
  renderNoteList();
  renderTagPane();
}

export function wireBrowser(): void {
  el("noteSearch").addEventListener("input", searchInput);
  el("sortBtn").addEventListener("click", cycleSort);
}
