// The one way the page builds elements: a tag, a class (or attributes), and children, where a string
// is always a text node, never markup. Text from notes, file names and settings goes in this way.

export type Child = Node | string;

/** A class name, or attributes by name ("class" among them). */
export type Attrs = string | Readonly<Record<string, string>>;

type Tag = keyof HTMLElementTagNameMap;
type MaybeChild = Child | undefined | null;

/**
 * An element with `attrs` and `children`; absent children (undefined, null, "") are left out. It
 * belongs to the page's document, or to `doc` when one is given first (a panel drawn into a
 * container builds in the container's own document).
 */
export function elt<K extends Tag>(tag: K, attrs?: Attrs, ...children: MaybeChild[]): HTMLElementTagNameMap[K];
export function elt<K extends Tag>(doc: Document, tag: K, attrs?: Attrs, ...children: MaybeChild[]): HTMLElementTagNameMap[K];
export function elt(first: Document | Tag, ...rest: unknown[]): HTMLElement {
  if (typeof first === "string") return build(document, first, rest[0] as Attrs | undefined, rest.slice(1) as MaybeChild[]);
  return build(first, rest[0] as Tag, rest[1] as Attrs | undefined, rest.slice(2) as MaybeChild[]);
}

function build(doc: Document, tag: Tag, attrs: Attrs = "", children: MaybeChild[]): HTMLElement {
  const node = doc.createElement(tag);
  if (typeof attrs === "string") {
    if (attrs) node.className = attrs;
  } else {
    for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
  }
  for (const child of children) if (child !== undefined && child !== null && child !== "") node.append(child);
  return node;
}
