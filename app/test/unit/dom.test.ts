// @vitest-environment jsdom
// The page's element builder.
import { expect, it } from "vitest";
import { elt } from "../../src/ui/dom";

it("builds in the page's document or in the one given, with text kept as text", () => {
  const other = document.implementation.createHTMLDocument("panel");
  const built = [elt("p", "note", "<b>x</b>", null, "", undefined), elt(other, "p", { class: "note", "data-k": "v" }, "<b>x</b>")];
  expect(built.map((node) => node.ownerDocument)).toEqual([document, other]);
  for (const node of built) {
    expect(node.outerHTML).toMatch(/^<p class="note"( data-k="v")?>&lt;b&gt;x&lt;\/b&gt;<\/p>$/);
    expect(node.childNodes).toHaveLength(1);
  }
  expect(elt(other, "span").className).toBe("");
});
