// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PluginApi } from "../../src/plugins/host/types";
import { musicPlugin } from "../../src/plugins/carnatic/index";
import { hostApi } from "../../src/plugins/carnatic/host";
import { kritiList } from "../../src/plugins/carnatic/data";
import { kritiNoteBody, saraliTemplate, kritiScaffoldTemplate, bandishScaffoldTemplate } from "../../src/plugins/carnatic/templates";
import { renderMusicPanel } from "../../src/plugins/carnatic/views/panel";
import { EAGER_GRIDS, estimatedHeight, previewGridStats, renderNotationBlocks } from "../../src/plugins/carnatic/views/preview";

function recordingApi() {
  const calls: string[] = [];
  const api = new Proxy({} as Record<string, unknown>, {
    get(_t, name: string) {
      if (name === "storageDir") return () => null;
      return (arg: { id?: string; title?: string }) => {
        calls.push(`${name}${typeof arg?.id === "string" ? ` ${arg.id}` : ""}`);
      };
    },
  }) as unknown as PluginApi;
  return { api, calls };
}

describe("registration", () => {
  it("keeps the host object and registers panel, transform, fields, commands and templates in order", () => {
    const { api, calls } = recordingApi();
    musicPlugin.register!(api);
    expect(hostApi).toBe(api);
    expect(calls.slice(0, 5)).toEqual(["onVaultLoad", "registerPanel carnatic", "registerPreviewTransform", "registerEditorExtension", "registerEditorExtension"]);
    // Every tool has its action now: the whole palette table registers, in its order.
    expect(calls.filter((c) => c.startsWith("registerCommand"))).toEqual([
      "registerCommand carnatic.help",
      "registerCommand carnatic.insert.sarali",
      "registerCommand carnatic.insert.kriti",
      "registerCommand carnatic.insert.bandish",
      "registerCommand carnatic.insert.example",
      "registerCommand carnatic.newComposition",
      "registerCommand carnatic.transcribe",
      "registerCommand carnatic.batch",
      "registerCommand carnatic.tuner",
      "registerCommand carnatic.shruti",
      "registerCommand carnatic.sadhakam",
      "registerCommand carnatic.varisai",
      "registerCommand carnatic.kanakku",
      "registerCommand carnatic.konnakkolTrainer",
      "registerCommand carnatic.palette",
      "registerCommand carnatic.cellEntry",
      "registerCommand carnatic.sangatiDup",
      "registerCommand carnatic.konnakkol",
      "registerCommand carnatic.identifyRaga",
      "registerCommand carnatic.compare",
      "registerCommand carnatic.learnAlong",
      "registerCommand carnatic.ragaDict",
      "registerCommand carnatic.gamakaGuide",
      "registerCommand carnatic.repertoire",
      "registerCommand carnatic.settings",
    ]);
    const templates = calls.filter((c) => c.startsWith("registerTemplate"));
    expect(templates).toHaveLength(30);
    expect(templates[0]).toBe("registerTemplate kriti.endaro-mahanubhavulu");
    expect(calls.at(-1)).toBe("registerTemplate kriti.kamakshi-swarajati");
  });
});

describe("templates", () => {
  it("are fenced blocks with a leading and a final line feed, and a blank after each bare colon", () => {
    expect(saraliTemplate).toBe("\n```carnatic\nraga: Mayamalavagowla\ntala: Adi\ntype: Sarali Varisai\n\nS R G M | P D | N S+ ||\nS+ N D P | M G | R S ||\n```\n");
    expect(kritiScaffoldTemplate.startsWith("\n```carnatic\nraga: \ntala: Adi\nsruti: \ncomposer: \nkriti: \ntype: \nlanguage: \ndeity: \n\nsection: Pallavi\nSw: \nSa: \n// sangati: 1")).toBe(true);
    expect(bandishScaffoldTemplate.startsWith("\n```hindustani\nraga: Yaman\ntaal: Teentaal\ntempo: 80\nsruti: \n")).toBe(true);
    expect(bandishScaffoldTemplate.endsWith("section: Antara\nSw: \nSa: \n```\n")).toBe(true);
  });

  it("a composition's note has its title, header and three sections", () => {
    expect(kritiNoteBody(kritiList[22]!)).toBe(
      "# Rave Himagiri Kumari\n\n```carnatic\nraga: Todi\ntala: Adi\ncomposer: Syama Sastri\nkriti: Rave Himagiri Kumari\n\n// Fill swaras (Sw:) and sahitya (Sa:) per your pathantaram.\nsection: Pallavi\nSw: \nSa: \n\nsection: Anupallavi\nSw: \nSa: \n\nsection: Charanam\nSw: \nSa: \n```\n",
    );
  });
});

describe("panel", () => {
  it("builds the intro, collapsed groups that toggle, and the compositions", () => {
    const runCommand = vi.fn();
    const container = document.createElement("div");
    container.append("old");
    renderMusicPanel({ runCommand }, container);
    const panel = container.firstElementChild!;
    expect(container.childNodes).toHaveLength(1);
    expect(panel.querySelector(".cn-panel-intro")!.textContent).toBe(
      "Write a ```carnatic block for a live swara/tala grid. Insert a starter, or transcribe audio:",
    );
    const groups = [...panel.querySelectorAll<HTMLButtonElement>(".cn-panel-group")];
    expect(groups.map((g) => g.textContent)).toEqual(["▸ 📝 Compose", "▸ 🎙 Transcribe", "▸ 🎓 Practice", "▸ 🪕 Hindustani", "▸ 📚 Reference & library"]);
    const body = groups[0]!.nextElementSibling as HTMLElement;
    expect(body.hidden).toBe(true);
    groups[0]!.click();
    expect([body.hidden, groups[0]!.querySelector(".cn-panel-caret")!.textContent]).toEqual([false, "▾"]);
    groups[0]!.click();
    expect([body.hidden, groups[0]!.querySelector(".cn-panel-caret")!.textContent]).toEqual([true, "▸"]);
    const buttons = [...panel.querySelectorAll<HTMLButtonElement>(".cn-panel-btn")];
    expect(buttons).toHaveLength(26);
    expect(buttons.at(-1)!.textContent).toBe("⚙  Settings & packages");
    buttons[1]!.click();
    const kritis = [...panel.querySelectorAll<HTMLButtonElement>(".cn-panel-kriti")];
    expect(kritis).toHaveLength(30);
    expect(kritis[10]!.textContent).toBe("Vatapi GanapatimHamsadhwani · Dikshitar");
    kritis[10]!.click();
    expect(runCommand.mock.calls).toEqual([["carnatic.insert.sarali"], ["tpl.kriti.vatapi-ganapatim"]]);
  });
});

describe("preview transform", () => {
  const root = (html: string) => {
    const div = document.createElement("div");
    div.innerHTML = html;
    return div;
  };

  it("replaces the host's code wrapper or the pre alone, never a container of the note's own", () => {
    const r = root(
      '<div class="codewrap"><div class="codebar"></div><pre><code class="language-Carnatic">S R</code></pre></div>' +
        '<div class="mine"><pre><code class="language-hindustani">S r</code></pre></div>' +
        '<pre><code class="language-carnatic x">S</code></pre><code class="language-carnatic">S</code>',
    );
    renderNotationBlocks(r);
    expect([...r.children].map((c) => c.className)).toEqual(["cn-block", "mine", "", "language-carnatic"]);
    expect(r.querySelector(".mine > .cn-block .cn-komal")).not.toBeNull();
    expect(r.querySelector("pre > code.language-carnatic.x")).not.toBeNull();
  });

  it("reuses the grid of an unchanged block on the same root and builds the changed one", () => {
    const html = (b: string) => `<pre><code class="language-carnatic">S R</code></pre><pre><code class="language-carnatic">${b}</code></pre>`;
    const live = root(html("G M"));
    renderNotationBlocks(live);
    const first = live.firstElementChild;
    expect(previewGridStats).toEqual({ built: 2, reused: 0 });
    live.innerHTML = html("G P");
    renderNotationBlocks(live);
    expect(previewGridStats).toEqual({ built: 1, reused: 1 });
    expect(live.firstElementChild).toBe(first);
    const other = root(html("G P"));
    renderNotationBlocks(other);
    expect(previewGridStats).toEqual({ built: 2, reused: 0 });
  });

  it("gives each of several blocks with the same text back its own grid, render after render", () => {
    const html = "<pre><code class=\"language-carnatic\">S R</code></pre>".repeat(3);
    const live = root(html);
    renderNotationBlocks(live);
    const grids = [...live.children];
    for (let render = 0; render < 2; render++) {
      live.innerHTML = html;
      renderNotationBlocks(live);
      expect([...live.children].map((grid) => grids.indexOf(grid))).toEqual([0, 1, 2]);
      expect(previewGridStats).toEqual({ built: 0, reused: 3 });
    }
  });
});

describe("placeholder height", () => {
  // A long line is read in one pass: a pattern that tried every split of it took seconds here.
  const long = "a".repeat(320_000);
  it.each([
    ["a swara row", "S R G", 256],
    ["a very long swara row", long, 256],
    ["a very long label with nothing after it", `${long}:`, 200],
    ["a very long label with a value", `${long}: x`, 256],
    ["bare labels and a header line", "section:\n(x):  \nraga: Mohanam", 232],
    ["a colon first", ": S", 256],
  ])("%s", (_, text, px) => expect(estimatedHeight(text)).toBe(px));
});

describe("preview transform on a long note shown in the page", () => {
  const BLOCKS = EAGER_GRIDS + 4;
  // Block i holds i + 1 swaras of its own letter, so every grid tells which block it shows.
  const noteHtml = (swara: string) =>
    Array.from({ length: BLOCKS }, (_, i) => `<pre><code class="language-carnatic">${`${swara} `.repeat(i + 1)}</code></pre>`).join("");
  const swaraCounts = (root: ParentNode) => [...root.querySelectorAll(".cn-block")].map((b) => b.querySelectorAll(".cn-sw").length);
  const allCounts = Array.from({ length: BLOCKS }, (_, i) => i + 1);
  let observed: Element[];
  let nearView: (entries: Partial<IntersectionObserverEntry>[]) => void;
  let pending: Map<number, () => void>;
  let nextId: number;
  const later = (run: () => void) => (pending.set(++nextId, run), nextId);
  const runPending = () => {
    const runs = [...pending.values()];
    pending.clear();
    for (const run of runs) run();
  };
  // Idle turns are short: each draws what fits and asks for the next.
  const idleUntilDone = () => {
    while (pending.size > 0) runPending();
  };
  const tick = () => new Promise((done) => setTimeout(done, 0));
  const shownRoot = (swara: string) => {
    const root = document.createElement("div");
    root.innerHTML = noteHtml(swara);
    document.body.append(root);
    return root;
  };

  beforeEach(() => {
    observed = [];
    pending = new Map();
    nextId = 0;
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(callback: typeof nearView) {
          nearView = callback;
        }
        observe(target: Element) {
          observed.push(target);
        }
        unobserve() {}
        disconnect() {}
      },
    );
    vi.stubGlobal("requestAnimationFrame", (run: () => void) => later(run));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => pending.delete(id));
    vi.stubGlobal("requestIdleCallback", (run: (deadline: { timeRemaining: () => number }) => void) =>
      later(() => run({ timeRemaining: () => 50 })),
    );
    vi.stubGlobal("cancelIdleCallback", (id: number) => pending.delete(id));
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    document.body.replaceChildren();
  });

  it("draws the first grids at once and the others near the view, then in idle time, in order", async () => {
    const root = shownRoot("S");
    renderNotationBlocks(root);
    expect(previewGridStats.built).toBe(EAGER_GRIDS);
    const waiting = [...root.querySelectorAll<HTMLElement>(".cn-pending")];
    expect(waiting).toHaveLength(BLOCKS - EAGER_GRIDS);
    for (const box of waiting) expect([box.textContent, /^[1-9]\d*px$/.test(box.style.height)]).toEqual(["", true]);
    runPending(); // the first frame: nothing is in view in a page without layout
    await tick();
    expect(observed).toEqual(waiting);
    nearView([{ isIntersecting: false, target: waiting[0]! }, { isIntersecting: true, target: waiting[2]! }]);
    expect(root.querySelectorAll(".cn-pending")).toHaveLength(waiting.length - 1);
    expect(waiting[2]!.isConnected).toBe(false);
    idleUntilDone();
    expect(root.querySelectorAll(".cn-pending")).toHaveLength(0);
    expect(swaraCounts(root)).toEqual(allCounts);
  });

  it("draws every waiting grid before printing, and keeps them waiting across a render of the same text", async () => {
    const root = shownRoot("R");
    renderNotationBlocks(root);
    root.innerHTML = noteHtml("R");
    renderNotationBlocks(root);
    expect(previewGridStats).toEqual({ built: 0, reused: BLOCKS });
    expect(root.querySelectorAll(".cn-pending")).toHaveLength(BLOCKS - EAGER_GRIDS);
    window.dispatchEvent(new Event("beforeprint"));
    expect(root.querySelectorAll(".cn-pending")).toHaveLength(0);
    expect(swaraCounts(root)).toEqual(allCounts);
    idleUntilDone();
    await tick();
    expect(swaraCounts(root)).toEqual(allCounts);
  });

  it("renders every grid of an exported page at once", () => {
    const page = new DOMParser().parseFromString(`<body>${noteHtml("G")}</body>`, "text/html");
    renderNotationBlocks(page.body);
    expect([page.body.querySelectorAll(".cn-pending").length, swaraCounts(page.body)]).toEqual([0, allCounts]);
    expect(pending.size).toBe(0);
  });
});
