// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { notationExportStyles, prepareExportPage, proposedExportPath } from "../../src/export/prepare";

describe("proposed export names", () => {
  it.each([
    [null, "html", "export.html"],
    [null, "docx", "export.docx"],
    ["/notes/plan.final.md", "html", "/notes/plan.final.html"],
    ["/notes/README", "html", "/notes/README.html"],
    ["/my.notes/README", "docx", "/my.notes/README.docx"],
    ["C:\\my.notes\\README", "html", "C:\\my.notes\\README.html"],
    ["vault:work/todo.md", "docx", "vault:work/todo.docx"],
    ["/notes/trailing.", "html", "/notes/trailing.html"],
  ])("%s → .%s is %s", (path, ext, proposed) => {
    expect(proposedExportPath(path, ext)).toBe(proposed);
  });
});

describe("prepareExportPage", () => {
  const page = "<!doctype html><html><head><title>t</title></head><body><pre><code class=\"language-x\">a</code></pre></body></html>";

  it("runs the transforms in order, skips a throwing one, and adds the notation styles", () => {
    const seen: string[] = [];
    const out = prepareExportPage(page, [
      (root) => {
        seen.push("first");
        root.querySelector("pre")!.replaceWith(Object.assign(root.ownerDocument.createElement("div"), { className: "cn-block" }));
      },
      () => {
        seen.push("broken");
        throw new Error("boom");
      },
      (root) => {
        seen.push("last");
        root.append(root.ownerDocument.createTextNode("<tail>"));
      },
    ]);
    expect(seen).toEqual(["first", "broken", "last"]);
    expect(out.startsWith("<!doctype html>\n<html>")).toBe(true);
    expect(out).toContain('<div class="cn-block"></div>&lt;tail&gt;</body>');
    const doc = new DOMParser().parseFromString(out, "text/html");
    const style = doc.head.querySelector("style")!;
    expect(style.textContent).toBe(notationExportStyles);
  });

  it("holds the 25 fixed rules, starting with a line feed", () => {
    expect(notationExportStyles.startsWith("\n.cn-block{")).toBe(true);
    expect(notationExportStyles.endsWith(".cn-warn li{font-size:12px;color:#5a6472}")).toBe(true);
    expect(notationExportStyles.match(/\}/g)).toHaveLength(25);
  });

  it("leaves the note's document actions out of a page shown in the window, and only there", () => {
    const note =
      '<!doctype html><html><head><meta charset="utf-8"><title>t</title></head><body>' +
      '<meta http-equiv="refresh" content="0;url=/"><base href="/else/"><link rel="prefetch" href="/x"><p>text</p></body></html>';
    const shownHere = new DOMParser().parseFromString(prepareExportPage(note, [], { shownHere: true }), "text/html");
    expect(shownHere.body.innerHTML).toBe("<p>text</p>");
    expect(shownHere.head.querySelector("meta")?.getAttribute("charset")).toBe("utf-8");
    const exported = new DOMParser().parseFromString(prepareExportPage(note, []), "text/html");
    expect(exported.body.querySelectorAll("meta, base, link")).toHaveLength(3);
  });

  it("adds the styles to a page without any notation", () => {
    expect(prepareExportPage("<p>plain</p>", [])).toContain("<style>\n.cn-block{");
  });
});
