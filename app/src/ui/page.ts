// The page's own elements, looked up once when the page starts: a rendered note may later carry
// elements with the same ids into the preview, and they must never be mistaken for these.

const IDS = [
  "openFileBtn", "openFolderBtn", "sidebarBtn", "save", "export", "exportDocx", "exportPdf", "metaBtn",
  "stats", "status", "previewBtn", "probsBtn", "probCount", "theme", "prefsBtn", "helpBtn", "aboutBtn",
  "fmtbar", "tableGroup", "body", "sidebar", "sidebarBody", "filelist", "tagList", "newNote", "openFile",
  "openFolder", "split-sidebar", "notelist", "noteSearch", "sortBtn", "graphBtn", "nlFilters", "nlScope",
  "nlList", "split-notelist", "editor", "preview", "pathbar", "pathbarText", "problems", "focusExit",
  "palette", "modal", "modalTitle", "modalClose", "modalBody", "floatbar", "metaPopover", "metaFile",
  "metaClose", "metaPin", "metaStatus", "metaTags", "metaTagInput",
] as const;

export type PageId = (typeof IDS)[number];

export interface PageElements {
  byId: Record<PageId, HTMLElement>;
  header: HTMLElement;
  sideTabs: HTMLElement;
  previewRoot: HTMLElement;
}

let page: PageElements | null = null;

/** Finds every element of the skeleton; throws naming the first one that is missing. */
export function lookUpPage(doc: Document = document): PageElements {
  const byId = {} as Record<PageId, HTMLElement>;
  for (const id of IDS) {
    const el = doc.getElementById(id);
    if (!el) throw new Error(`page element #${id} is missing`);
    byId[id] = el;
  }
  const header = doc.body.querySelector<HTMLElement>(":scope > header");
  const sideTabs = byId.sidebar.querySelector<HTMLElement>(".side-tabs");
  const previewRoot = byId.preview.querySelector<HTMLElement>(":scope > .pv");
  if (!header || !sideTabs || !previewRoot) throw new Error("page skeleton is incomplete");
  page = { byId, header, sideTabs, previewRoot };
  return page;
}

/** The elements found at start-up. */
export function pageElements(): PageElements {
  if (!page) throw new Error("the page has not been looked up yet");
  return page;
}

/** One of the page's own elements by id. */
export function el(id: PageId): HTMLElement {
  return pageElements().byId[id];
}
