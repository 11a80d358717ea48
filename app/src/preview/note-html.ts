// A note's markup on its way into the page. The renderer passes a note's raw HTML through, and the
// preview shows it inside the page's own document: what shows content (tables, details, spans,
// images, styles) stays, but an element that acts on the document instead is left out. A meta
// refresh would reload or replace the window and lose the unsaved text, a base would move where
// the page loads its own modules from, and a link other than a style sheet preloads, prefetches
// or renames the page. A name that would shadow one of the document's own properties is dropped
// as well: an image named "createElement" would take the place of the method the whole page calls.

/** Whether `element` is a style sheet link and nothing more. */
function isStyleSheetLink(element: Element): boolean {
  const rel = (element.getAttribute("rel") ?? "").toLowerCase().split(/[\t\n\f\r ]+/).filter(Boolean);
  return rel.length === 1 && rel[0] === "stylesheet";
}

/** The elements a document also answers as its own properties, ahead of its built-in ones. */
const NAMED_ON_DOCUMENT: readonly (readonly [selector: string, attribute: string])[] = [
  ["embed, form, iframe, img, object", "name"],
  ["object, img[name]", "id"],
];

let pristine: Document | null = null;

/** Whether `name` is a property a document has before any element names one. */
function isDocumentProperty(name: string): boolean {
  pristine ??= document.implementation.createHTMLDocument("");
  return name in pristine;
}

/** Removes everything under `root` that would act on the document it is shown in. */
export function dropDocumentActors(root: ParentNode): void {
  for (const element of root.querySelectorAll("meta, base, link")) {
    if (element.localName === "link" && isStyleSheetLink(element)) continue;
    element.remove();
  }
  for (const [selector, attribute] of NAMED_ON_DOCUMENT) {
    for (const element of root.querySelectorAll(selector)) {
      if (isDocumentProperty(element.getAttribute(attribute) ?? "")) element.removeAttribute(attribute);
    }
  }
}

/**
 * The nodes of `html` for the page's document, as `innerHTML` of a div would make them, minus the
 * elements that act on the document. The markup is parsed in a document without a window first,
 * since a refresh or a base takes effect the moment it is inserted into the page.
 */
export function noteFragment(html: string): DocumentFragment {
  const inert = document.implementation.createHTMLDocument("");
  const holder = inert.createElement("div");
  holder.innerHTML = html;
  dropDocumentActors(holder);
  const range = inert.createRange();
  range.selectNodeContents(holder);
  return document.adoptNode(range.extractContents());
}
