// The one way the page builds elements: a tag, a class (or attributes), and children, where a string
// is always a text node, never markup. Text from notes, file names and settings goes in this way.

export type Child = Node | string;

/** A class name, or attributes by name ("class" among them). */
export type Attrs = string | Readonly<Record<string, string>>;

/** An element with `attrs` and `children`; absent children (undefined, null, "") are left out. */
export function elt<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Attrs = "",
  ...children: (Child | undefined | null)[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (typeof attrs === "string") {
    if (attrs) node.className = attrs;
  } else {
    for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
  }
  for (const child of children) if (child !== undefined && child !== null && child !== "") node.append(child);
  return node;
}
