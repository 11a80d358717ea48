// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const native = vi.hoisted(() => ({ calls: [] as { cmd: string; args: Record<string, unknown> }[], fail: new Set<string>(), fragment: "" }));
vi.mock("../../src/platform/ipc", () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "render_fragment") return native.fragment;
    native.calls.push({ cmd, args });
    if (native.fail.has(String(args.rel))) throw "No such file or directory (os error 2)";
    return `data:image/png;base64,${String(args.rel)}`;
  }),
}));

/** Each diagram waits until the test lets it finish. */
const diagrams = vi.hoisted(() => ({ waiting: [] as (() => void)[] }));
vi.mock("mermaid", () => ({
  default: {
    initialize() {},
    render: () => new Promise((resolve) => diagrams.waiting.push(() => resolve({ svg: "<svg></svg>" }))),
  },
}));

import { addCodeBars, imageBase, keepsImageSource, renderPreview, resolveImages } from "../../src/preview/render";
import { highlightCode, renderMath } from "../../src/preview/typeset";
import { ANALYSIS_DELAY_MS, analysisDelay, debounce } from "../../src/documents/problems";

function root(html: string): HTMLElement {
  const div = document.createElement("div");
  div.innerHTML = html;
  return div;
}

describe("code bars", () => {
  it("wraps each block once, with its language or 'text'", () => {
    const r = root('<pre><code class="x language-rust">fn</code></pre><pre><code>plain</code></pre><p><code>inline</code></p>');
    addCodeBars(r);
    addCodeBars(r);
    expect(r.querySelectorAll(".codewrap")).toHaveLength(2);
    expect([...r.querySelectorAll(".codelang")].map((e) => e.textContent)).toEqual(["rust", "text"]);
    expect(r.querySelector(".codewrap > .codebar + pre > code")?.textContent).toBe("fn");
  });

  describe("Copy", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it("copies the code, says Copied for 1.2 s, and changes nothing when refused", async () => {
      const writeText = vi.fn(async (_: string) => {});
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
      const r = root("<pre><code>a &lt; b</code></pre>");
      addCodeBars(r);
      const copy = r.querySelector<HTMLButtonElement>(".codecopy")!;
      copy.click();
      await vi.advanceTimersByTimeAsync(0);
      expect(copy.textContent).toBe("Copied");
      expect(writeText).toHaveBeenCalledWith("a < b");
      vi.advanceTimersByTime(1199);
      expect(copy.textContent).toBe("Copied");
      vi.advanceTimersByTime(1);
      expect(copy.textContent).toBe("Copy");

      writeText.mockRejectedValueOnce(new Error("denied"));
      copy.click();
      await vi.advanceTimersByTimeAsync(0);
      expect(copy.textContent).toBe("Copy");
    });
  });
});

describe("highlighting and math", () => {
  it("highlights known and unnamed languages, leaves unknown ones and diagrams plain", () => {
    const r = root(
      '<pre><code class="language-js">const x = "s";</code></pre>' +
        '<pre><code class="language-carnatic">S R G</code></pre>' +
        '<pre><code class="language-mermaid">graph TD</code></pre>' +
        "<pre><code>&lt;img src=x onerror=alert(1)&gt;</code></pre>",
    );
    highlightCode(r);
    const [js, carnatic, mermaid, auto] = [...r.querySelectorAll("code")];
    expect(js!.querySelector(".hljs-keyword")?.textContent).toBe("const");
    expect(js!.querySelector(".hljs-string")?.textContent).toBe('"s"');
    expect(carnatic!.innerHTML).toBe("S R G");
    expect(mermaid!.innerHTML).toBe("graph TD");
    expect(auto!.querySelector("img")).toBeNull(); // code text stays text
    expect(auto!.textContent).toBe("<img src=x onerror=alert(1)>");
  });

  it("renders math inline and displayed, showing bad TeX inline and allowing no trusted commands", () => {
    const r = root(
      '<span class="math-inline">x^2</span><div class="math-block">\\frac{a}{b}</div>' +
        '<span class="math-inline">\\frac{</span><span class="math-inline">\\href{javascript:alert(1)}{x}</span>',
    );
    renderMath(r);
    const [inline, block, bad, href] = [...r.querySelectorAll<HTMLElement>(".math-inline, .math-block")];
    expect(inline!.querySelector(".katex")).not.toBeNull();
    expect(inline!.querySelector(".katex-display")).toBeNull();
    expect(block!.querySelector(".katex-display")).not.toBeNull();
    expect(bad!.querySelector(".katex-error")).not.toBeNull();
    expect(href!.querySelector("a")).toBeNull();
  });
});

describe("images", () => {
  beforeEach(() => {
    native.calls.length = 0;
    native.fail.clear();
  });

  it.each([
    ["/home/u/notes/a.md", { vault: false, base: "/home/u/notes" }],
    ["C:\\notes\\a.md", { vault: false, base: "C:\\notes" }],
    ["vault:trips/2024/a.md", { vault: true, base: "trips/2024" }],
    ["vault:a.md", { vault: true, base: "" }],
  ])("the base of %j", (path, base) => expect(imageBase(path)).toEqual(base));

  it.each([
    ["", true],
    ["HTTPS://x/y.png", true],
    ["http://x", true],
    ["data:image/png;base64,AA", true],
    ["asset:x", true],
    ["file:///etc/passwd", true],
    ["/abs.png", true],
    ["quorin://app/x.png", true],
    ["img%20one.png", false],
    ["../up.png", false],
  ])("%j is kept as it is: %s", (src, kept) => expect(keepsImageSource(src, "quorin:")).toBe(kept));

  it("resolves relative images one after the other, skipping failures and undecodable sources", async () => {
    native.fail.add("missing.png");
    const r = root('<img src="img%20one.png"><img src="https://x/y.png"><img src="%E0%A4%A.png"><img src="missing.png"><img src="b.png">');
    await resolveImages(r, "/home/u/notes/a.md");
    expect(native.calls).toEqual([
      { cmd: "asset_data_uri", args: { baseDir: "/home/u/notes", rel: "img one.png" } },
      { cmd: "asset_data_uri", args: { baseDir: "/home/u/notes", rel: "missing.png" } },
      { cmd: "asset_data_uri", args: { baseDir: "/home/u/notes", rel: "b.png" } },
    ]);
    expect([...r.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([
      "data:image/png;base64,img one.png",
      "https://x/y.png",
      "%E0%A4%A.png",
      "missing.png",
      "data:image/png;base64,b.png",
    ]);
  });

  it("asks the vault for images of a vault note, and does nothing without a note", async () => {
    await resolveImages(root('<img src="x.png">'), "vault:trips/2024/a.md");
    await resolveImages(root('<img src="x.png">'), "vault:a.md");
    await resolveImages(root('<img src="x.png">'), null);
    expect(native.calls).toEqual([
      { cmd: "vault_asset_data_uri", args: { rel: "trips/2024/x.png" } },
      { cmd: "vault_asset_data_uri", args: { rel: "x.png" } },
    ]);
  });
});

describe("the analysis timer", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs once, 250 ms after the last of a burst of edits", () => {
    const run = vi.fn();
    const timer = debounce(run, ANALYSIS_DELAY_MS);
    for (let i = 0; i < 10; i++) {
      timer.schedule();
      vi.advanceTimersByTime(100);
    }
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(149);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(run).toHaveBeenCalledTimes(1);
  });

  it("counts the pause from the edit, not from when the editor had handled it", () => {
    const now = 10_000;
    const cases: [number, number][] = [
      [now, 250],
      [now - 8, 242],
      [now - 250, 0],
      [now - 900, 0],
    ];
    for (const [changedAt, left] of cases) expect(analysisDelay(changedAt, now)).toBe(left);

    const run = vi.fn();
    const timer = debounce(run, ANALYSIS_DELAY_MS);
    timer.schedule(analysisDelay(Date.now() - 8));
    vi.advanceTimersByTime(241);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledTimes(1);
  });
});

describe("renders that overlap", () => {
  it("typeset the math once: a render that waited on a diagram leaves a newer render's content alone", async () => {
    document.body.innerHTML = '<div id="preview"><div class="pv"></div></div>';
    const page = await import("../../src/ui/page");
    vi.spyOn(page, "pageElements").mockReturnValue({ previewRoot: document.querySelector(".pv")! } as never);
    vi.spyOn(page, "el").mockReturnValue(document.getElementById("preview")!);
    native.fragment = '<p><span class="math-inline">x^2</span></p><pre><code class="language-mermaid">graph TD; A-->B</code></pre>';

    const first = renderPreview("a");
    await vi.waitFor(() => expect(diagrams.waiting).toHaveLength(1));
    const second = renderPreview("b");
    await vi.waitFor(() => expect(diagrams.waiting).toHaveLength(2));
    diagrams.waiting[0]!();
    await first;
    diagrams.waiting[1]!();
    await second;

    const math = document.querySelectorAll(".pv .math-inline");
    expect(math).toHaveLength(1);
    expect(math[0]!.querySelectorAll(".katex")).toHaveLength(1);
    expect(math[0]!.querySelector("annotation")?.textContent).toBe("x^2");
    expect(document.querySelectorAll(".pv .mermaid-fig")).toHaveLength(1);
    vi.restoreAllMocks();
  });
});
