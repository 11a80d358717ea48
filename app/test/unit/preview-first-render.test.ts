// @vitest-environment jsdom
import { expect, it, vi } from "vitest";

// Replies of the native renderer, settled by the test in any order.
const replies = vi.hoisted(() => new Map<string, (html: string) => void>());
// Holds back the math and code module until the test lets it load.
const typesetGate = vi.hoisted(() => {
  let open!: () => void;
  const opened = new Promise<void>((resolve) => (open = resolve));
  return { opened, open };
});

vi.mock("../../src/platform/ipc", () => ({
  invoke: vi.fn((cmd: string, args: { text: string }) => {
    if (cmd !== "render_fragment") throw new Error(`unexpected ${cmd}`);
    return new Promise<string>((resolve) => replies.set(args.text, resolve));
  }),
}));
vi.mock("../../src/preview/typeset", async (original) => {
  await typesetGate.opened;
  return original();
});
const preview = vi.hoisted(() => ({ section: null as HTMLElement | null, root: null as HTMLElement | null }));
vi.mock("../../src/ui/page", () => ({
  el: () => preview.section,
  pageElements: () => ({ previewRoot: preview.root }),
}));

import { renderPreview } from "../../src/preview/render";

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

it("keeps the old content while math and code load, then shows only the latest render, finished", async () => {
  preview.section = document.createElement("section");
  preview.root = document.createElement("div");
  preview.root.innerHTML = "<p>before</p>";
  preview.section.append(preview.root);

  const older = renderPreview("older");
  const newer = renderPreview("newer");
  replies.get("newer")!('<span class="math-inline">x^2</span><pre><code class="language-js">const a = 1;</code></pre>');
  await settle();
  expect(preview.root.innerHTML).toBe("<p>before</p>");

  typesetGate.open();
  await newer;
  replies.get("older")!("<p>older</p>"); // a reply that comes back late
  await older;
  expect(preview.root.textContent).not.toContain("older");
  expect(preview.root.querySelector(".math-inline .katex")).not.toBeNull();
  expect(preview.root.querySelector(".codewrap .codelang")?.textContent).toBe("js");
  expect(preview.root.querySelector("code.hljs .hljs-keyword")?.textContent).toBe("const");

  // Once loaded, a render shows at once and the next one replaces it.
  const again = renderPreview("again");
  replies.get("again")!('<div class="math-block">\\frac{a}{b}</div>');
  await again;
  expect(preview.root.querySelector(".katex-display")).not.toBeNull();
  expect(preview.root.querySelector(".codewrap")).toBeNull();
});
