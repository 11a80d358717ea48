// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { noteFragment } from "../../src/preview/note-html";

/** The markup of `html` once it is in the page, as the preview holds it. */
function shown(html: string): string {
  const root = document.createElement("div");
  root.append(noteFragment(html));
  return root.innerHTML;
}

describe("a note's markup in the page", () => {
  it.each([
    ['<meta http-equiv="refresh" content="0;url=/">'],
    ['<META HTTP-EQUIV="Refresh" CONTENT="0; URL=http://127.0.0.1:9/">'],
    ['<meta charset="latin1"><meta name="referrer" content="unsafe-url"><meta name="theme-color" content="red">'],
    ['<base href="http://127.0.0.1:9/">'],
    ['<base href="/nothing/deeper/">'],
    ['<link rel="prefetch" href="/x">'],
    ['<link rel="preload" as="script" href="/x.js">'],
    ['<link rel="modulepreload" href="/x.js">'],
    ['<link rel="import" href="/x.html">'],
    ['<link rel="icon" href="data:,">'],
    ['<link rel="alternate stylesheet" href="/x.css">'],
    ['<link href="/x.css">'],
  ])("leaves out %s", (html) => {
    expect(shown(`<p>before</p>${html}<p>after</p>`)).toBe("<p>before</p><p>after</p>");
  });

  it("leaves out such elements wherever they are nested", () => {
    const html =
      '<table><tr><td>a<meta http-equiv="refresh" content="0"></td></tr></table>' +
      '<details><summary>s</summary><base href="/x/"></details>' +
      '<svg><foreignObject><meta http-equiv="refresh" content="0"></foreignObject></svg>' +
      '<blockquote><p>q<link rel="preload" href="/y"></p></blockquote>';
    const out = shown(html);
    expect(out).not.toMatch(/<meta|<base|<link/);
    expect(out).toContain("<td>a</td>");
    expect(out).toContain("<summary>s</summary>");
    expect(out).toContain("<p>q</p>");
  });

  it.each([
    ['<img name="createElement" src="a.png">', '<img src="a.png">'],
    ['<form name="getElementById"><input name="querySelector"></form>', '<form><input name="querySelector"></form>'],
    ['<iframe name="cookie"></iframe><embed name="body">', "<iframe></iframe><embed>"],
    ['<object id="title" name="forms"></object>', "<object></object>"],
    ['<img name="photo" id="images">', '<img name="photo">'],
    ['<img name="constructor" id="images">', '<img id="images">'],
  ])("drops the names by which %s would shadow the document's own properties", (html, kept) => {
    expect(shown(html)).toBe(kept);
  });

  it("keeps names and ids that shadow nothing, and ids of elements a document does not answer by id", () => {
    const html = '<img name="photo" src="a.png"><form name="order"></form><h2 id="createElement">x</h2><a name="body">y</a><img id="cookie">';
    expect(shown(html)).toBe(html);
  });

  it("keeps what shows content exactly as the page's own parser makes it", () => {
    const html =
      '<table><tr><td>1</td></tr></table><details open><summary>More</summary><span style="color:red">x</span></details>' +
      '<img src="pic.png" alt="p"><style>.pv b{color:blue}</style><link rel="StyleSheet" href="/assets/x.css">' +
      "<td>stray cell</td><p>unclosed <b>bold";
    const direct = document.createElement("div");
    direct.innerHTML = html;
    expect(shown(html)).toBe(direct.innerHTML);
  });

  it("belongs to the page's document and carries nothing over from the parse", () => {
    const fragment = noteFragment('<base href="/else/"><p id="x">hi</p><a href="rel">r</a>');
    expect(fragment.ownerDocument).toBe(document);
    expect(fragment.firstElementChild!.ownerDocument).toBe(document);
    expect((fragment.querySelector("a") as HTMLAnchorElement).href).toBe(new URL("rel", document.baseURI).href);
  });
});
