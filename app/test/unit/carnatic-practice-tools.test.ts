// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState } from "@codemirror/state";
import { ragaScaleList } from "../../src/plugins/carnatic/data/scale-list";
import { setHostApi } from "../../src/plugins/carnatic/host";
import { parseScore } from "../../src/plugins/carnatic/notation/parse";
import { setCurrentSettings, defaultSettingsCopy } from "../../src/plugins/carnatic/settings";
import type { PluginApi } from "../../src/plugins/host/types";
import { openKanakkuWorkbench } from "../../src/plugins/carnatic/views/kanakku";
import { openKonnakkolDialog } from "../../src/plugins/carnatic/views/konnakkol-dialog";
import { openKonnakkolTrainer, trainerBpm } from "../../src/plugins/carnatic/views/konnakkol-trainer";
import { openPracticeRoom, showPracticeScore } from "../../src/plugins/carnatic/views/practice-room";
import { openRagaReference } from "../../src/plugins/carnatic/views/raga-reference";
import { openRepertoire } from "../../src/plugins/carnatic/views/repertoire";
import { openSadhakam } from "../../src/plugins/carnatic/views/sadhakam";
import { scaleSearchBox } from "../../src/plugins/carnatic/views/scale-search";
import { openVarisaiPractice } from "../../src/plugins/carnatic/views/varisai";
import { installFakeAudio, renders } from "./carnatic-fake-audio";

interface Host {
  calls: { command: string; args: Record<string, unknown> | undefined }[];
  statuses: string[];
  inserted: string[];
  files: { path: string; rel: string; name: string; title: string; encrypted?: boolean }[];
  docs: Map<string, string>;
  onDisk: Set<string>;
  writeError: string | null;
}

let host: Host;

function fakeHost(): PluginApi {
  return {
    invoke: async (command: string, args?: Record<string, unknown>) => {
      host.calls.push({ command, args });
      if (command === "load_document") {
        const text = host.docs.get(String(args!.path));
        if (text === undefined) throw "No such file or directory (os error 2)";
        return text;
      }
      if (command === "write_file") {
        if (host.writeError) throw host.writeError;
        if (args!.createNew && host.onDisk.has(String(args!.path))) throw "File exists (os error 17)";
        host.onDisk.add(String(args!.path));
      }
      return null;
    },
    setStatus: (text: string) => host.statuses.push(text),
    insertAtCursor: (text: string) => host.inserted.push(text),
    // An empty note: every block goes in at the caret.
    editor: { state: EditorState.create() },
    getFiles: () => host.files,
    getVaultRoot: () => "/v",
    openPath: () => undefined,
    refreshFiles: () => undefined,
  } as unknown as PluginApi;
}

const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
const change = (el: HTMLElement, value: string) => {
  (el as HTMLInputElement).value = value;
  el.dispatchEvent(new Event("change"));
};
const type = (el: HTMLInputElement, value: string) => {
  el.value = value;
  el.dispatchEvent(new Event("input"));
};
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  host = { calls: [], statuses: [], inserted: [], files: [], docs: new Map(), onDisk: new Set(), writeError: null };
  setHostApi(fakeHost());
  setCurrentSettings(defaultSettingsCopy());
  installFakeAudio();
});

afterEach(() => {
  document.body.innerHTML = "";
  setHostApi(null);
});

describe("practice room", () => {
  it("does not open for fewer than three swaras", () => {
    openPracticeRoom(parseScore("S , - R ;"));
    expect(document.querySelector("#pr-sa")).toBeNull();
    expect(host.statuses).toEqual(["add some swaras first, then practice"]);
  });

  it("counts every swara, lists sections with Whole notation last, and keeps header text as text", () => {
    openPracticeRoom(parseScore("raga: <b>Mohanam</b>\ntala: Adi\nsection: Pallavi\nS S R G\nsection: Anupallavi\nP D S+"));
    expect($("#pr-sub").textContent).toBe("7 swaras · <b>Mohanam</b> · Adi. Set your Sa, turn on the drone/tala, then sing and score yourself.");
    const section = $<HTMLSelectElement>("#pr-section");
    expect([...section.options].map((o) => [o.value, o.textContent])).toEqual([["0", "Pallavi"], ["1", "Anupallavi"], ["-1", "Whole notation"]]);
    expect(section.value).toBe("-1");
    expect($<HTMLSelectElement>("#pr-sa").options[1]!.textContent).toMatch(/^G3 \(low\) · 196\.00 Hz$/);
    $("#pr-close").click();
    expect(document.querySelector("#pr-sa")).toBeNull();
  });

  it("shows the score: percentage colour, counts, extra only when present, chips by status", () => {
    const area = document.createElement("div");
    showPracticeScore(area, {
      accuracy: 0.845,
      matched: 2,
      near: 1,
      wrong: 1,
      missed: 0,
      extra: 0,
      perRef: [
        { semi: 0, status: "ok" },
        { semi: 2, status: "near" },
        { semi: 16, status: "wrong" },
        { semi: 12, status: "ok" },
      ],
    });
    const [percent, counts] = [...area.firstElementChild!.children] as HTMLElement[];
    expect([percent!.textContent, percent!.style.color]).toEqual(["85%", "rgb(34, 197, 94)"]);
    expect(counts!.textContent).toBe("swara accuracy · ✓2 ~1 ✗1 ·missed 0");
    const chips = [...area.querySelectorAll<HTMLElement>(".pr-chip")];
    expect(chips.map((c) => [c.textContent, c.title])).toEqual([["S", "ok"], ["R2", "near"], ["G3\u0307", "wrong"], ["S\u0307", "ok"]]);
    expect(chips[0]!.style.background).toBe("transparent");
    expect(chips[2]!.style.background).toBe("rgba(239, 68, 68, 0.133)");
  });
});

describe("kanakku workbench", () => {
  it("describes the span, shows the mode's message when eduppu leaves nothing, and inserts staying open", () => {
    openKanakkuWorkbench();
    expect($("#kk-info").textContent).toBe("Adi = 8 aksharas × gati 4 × 1 = 32 pulses");
    expect(document.querySelectorAll(".kk-card")).toHaveLength(2);
    change($("#kk-eduppu"), "40");
    expect($("#kk-info").textContent).toBe("Adi = 8 aksharas × gati 4 × 1 = 32 pulses − eduppu 40 = -8 to fill");
    expect($("#kk-list").textContent).toBe("No 3p+2g mora fits — try a different gati, eduppu or 2 cycles.");
    change($("#kk-mode"), "partition");
    expect($("#kk-list").textContent).toBe("No 3/4/5 partition fits this pulse count.");
    change($("#kk-eduppu"), "2");
    change($("#kk-mode"), "mora");
    document.querySelector<HTMLButtonElement>(".kk-card button")!.click();
    expect(host.inserted[0]).toContain("// Mora: 3×10 + 2×0 = 30 — Adi × gati 4 · eduppu 2\nKo: - - Tha");
    expect(host.statuses).toEqual(["inserted: Mora: 3×10 + 2×0 = 30"]);
    expect(document.querySelector("#kk-info")).not.toBeNull();
  });
});

describe("konnakkol trainer and dialog", () => {
  it("reads the bpm clamped, shows the phrase, and sends call and response as one WAV", async () => {
    expect(["200", "10", "", "95.7"].map(trainerBpm)).toEqual([160, 40, 70, 95]);
    openKonnakkolTrainer();
    expect($("#tr-phrase").textContent).toBe(Array(8).fill("Tha ka dhi mi").join(" "));
    change($("#tr-gati"), "3");
    expect($("#tr-phrase").textContent!.split(" ")).toHaveLength(24);
    change($("#tr-gati"), "4");
    change($("#tr-rounds"), "2");
    $("#tr-play").click();
    await flush();
    const play = host.calls.find((c) => c.command === "play_audio")!;
    // 70 bpm at gati 4: 32 pulses of 60/70/4 s; rounds at speeds 1 and 2, each call plus its gap.
    const step = 60 / 70 / 4;
    const seconds = 0.4 + 2 * 32 * step + (2 * 32 * step) / 2;
    expect((play.args!.bytes as ArrayLike<number>).length).toBe(44 + 2 * Math.ceil((seconds + 1) * 44100));
  });

  it("inserts a jathi line and closes only its own dialog", () => {
    openKanakkuWorkbench();
    openKonnakkolDialog();
    const dialogs = () => document.querySelectorAll('[id="kk-close"]').length;
    expect(dialogs()).toBe(2);
    document.querySelector<HTMLButtonElement>('.kk-j[data-n="7"]')!.click();
    expect(host.inserted).toEqual(["\n```carnatic\ntala: Adi\ntempo: 80\n\nKo: Ta Ki Ta Ta Ka Dhi Mi | Ta Ki Ta Ta Ka Dhi Mi ||\n```\n"]);
    expect(host.statuses).toEqual(["inserted konnakkol line"]);
    expect(dialogs()).toBe(1);
    expect(document.querySelector("#kk-info")).not.toBeNull();
  });
});

describe("scale search box", () => {
  it("filters by normalised name and picks the first on Enter; emptying reports null", () => {
    const scales = ragaScaleList();
    const picks: (number | null)[] = [];
    const box = scaleSearchBox(scales, "search", "", (i) => picks.push(i));
    document.body.append(box);
    const input = box.querySelector("input")!;
    type(input, "KALYANI");
    const shown = [...box.querySelectorAll("button")].map((b) => b.textContent!);
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.every((name) => name.toLowerCase().replace(/[^a-z0-9]/g, "").includes("kalyani"))).toBe(true);
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" }));
    expect(input.value).toBe(shown[0]);
    expect(scales[picks[0]!]!.name).toBe(shown[0]);
    type(input, "  ");
    expect(picks.at(-1)).toBeNull();
  });
});

describe("Sadhakam", () => {
  it("asks a first swara that is not Sa, scores answers once, and Close stops the sound", async () => {
    openSadhakam(() => 0);
    const choices = () => [...document.querySelectorAll<HTMLButtonElement>(".sd-c")];
    expect(choices().map((b) => b.textContent)).toEqual(["S", "M1", "P"]);
    expect(renders).toHaveLength(1);
    // With x = 0 the draw takes the first candidate without Sa: M1.
    choices()[2]!.click();
    choices()[1]!.click();
    expect($("#sd-feedback").textContent).toBe("✗ It was M1 (you picked P) — try 🪜 Walk to Sa");
    expect($("#sd-score").textContent).toBe("0 / 1");
    expect([choices()[2]!.style.borderColor, choices()[1]!.style.borderColor]).toEqual(["rgb(239, 68, 68)", "rgb(34, 197, 94)"]);
    $("#sd-close").click();
    await flush();
    expect(host.calls.map((c) => c.command)).toContain("stop_audio");
  });

  it("treats a Sa setting that is no positive number as middle C", () => {
    setCurrentSettings({ ...defaultSettingsCopy(), defaultSa: Number.NaN });
    openSadhakam(() => 0);
    expect(renders).toHaveLength(1);
  });
});

describe("varisai practice", () => {
  it("preselects Mayamalavagowla, refuses with nothing ticked, and inserts the block", () => {
    openVarisaiPractice();
    expect(document.querySelector<HTMLInputElement>("#vr-raga-slot input")!.value).toBe("Mayamalavagowla");
    for (const box of document.querySelectorAll<HTMLInputElement>(".vr-set")) box.checked = false;
    $("#vr-ins").click();
    expect(host.statuses).toEqual(["this raga has no usable scale data"]);
    expect(host.inserted).toEqual([]);
    document.querySelector<HTMLInputElement>('.vr-set[data-key="sarali"]')!.checked = true;
    type($<HTMLInputElement>("#vr-tempo"), "500");
    $("#vr-ins").click();
    expect(host.inserted[0]).toBe(
      "\n```carnatic\nraga: Mayamalavagowla\ntala: Adi\ntempo: 500\nprovenance: pd-source (traditional varisai patterns, generated by scale degree)\n\n" +
        "section: Sarali\nSw: S R1 G3 M1 | P D1 | N3 S+ ||\nSw: S+ N3 D1 P | M1 G3 | R1 S ||\n```\n",
    );
    expect(host.statuses.at(-1)).toBe("inserted varisai set in Mayamalavagowla");
    expect(document.querySelector("#vr-ins")).toBeNull();
  });
});

describe("raga reference", () => {
  it("stops every sound on each refresh and counts the filtered ragas", async () => {
    openRagaReference();
    await flush();
    expect(host.calls.filter((c) => c.command === "stop_audio")).toHaveLength(1);
    change($("#rd-chakra"), "3");
    expect($("#rd-count").textContent).toBe("6 ragas");
    document.querySelector<HTMLButtonElement>('.rd-t[data-t="janya"]')!.click();
    expect($("#rd-count").textContent).toBe("0 ragas");
    const shown = [...$("#rd-list").children].filter((c) => (c as HTMLElement).style.display !== "none");
    expect(shown.map((c) => c.textContent)).toEqual(["no ragas match"]);
    await flush();
    expect(host.calls.filter((c) => c.command === "stop_audio")).toHaveLength(3);
  });
});

describe("repertoire", () => {
  const note = (name: string, text: string, extra: object = {}) => {
    host.files.push({ path: `/v/${name}.md`, rel: `${name}.md`, name, title: "", ...extra });
    host.docs.set(`/v/${name}.md`, text);
  };

  beforeEach(() => {
    note("a", "```carnatic\ntitle: x\nraga: Mohanam\ntala: Adi\n```");
    note("<img src=x onerror=alert(1)>", "```carnatic\nraga: Kalyani\n```");
    note("secret", "```carnatic\nraga: Todi\n```", { encrypted: true });
    note("plain", "no notation");
    host.files.push({ path: "/v/gone.md", rel: "gone.md", name: "gone", title: "" });
  });

  it("scans readable notes only, keeps titles as text, and creates the set-list under a free name", async () => {
    host.files.push({ path: "/v/Set-list.md", rel: "Set-list.md", name: "Set-list", title: "" });
    await openRepertoire();
    expect(host.calls.filter((c) => c.command === "load_document").map((c) => c.args!.path)).not.toContain("/v/secret.md");
    expect(host.statuses).toEqual(["scanning vault for notations…", ""]);
    expect([...document.querySelectorAll(".rp-open")].map((a) => a.textContent)).toEqual(["<img src=x onerror=alert(1)>", "a"]);
    expect(document.querySelector("img")).toBeNull();
    for (const box of document.querySelectorAll<HTMLInputElement>(".rp-chk")) {
      box.checked = true;
      box.dispatchEvent(new Event("change"));
    }
    expect($(".rp-balance").textContent).toContain("Ragas: 2 unique of 2");
    // A "Set-list 2.md" written after the folder was listed is kept: the next number is used.
    host.onDisk.add("/v/Set-list 2.md");
    $("#rp-make").click();
    await flush();
    const writes = host.calls.filter((c) => c.command === "write_file");
    expect(writes.map((w) => [w.args!.path, w.args!.createNew])).toEqual([["/v/Set-list 2.md", true], ["/v/Set-list 3.md", true]]);
    expect(String(writes[1]!.args!.contents)).toMatch(/^# Set-list 3\n\n> Concert set-list\.\n\n1\. \[\\<img src=x onerror=alert\(1\)>\]/);
    expect(host.statuses.at(-1)).toBe("created “Set-list 3”");
    expect(document.querySelector("#rp-make")).toBeNull();
  });

  it("reports a failed write and stays open", async () => {
    host.writeError = "Permission denied (os error 13)";
    await openRepertoire();
    const box = document.querySelector<HTMLInputElement>(".rp-chk")!;
    box.checked = true;
    box.dispatchEvent(new Event("change"));
    $("#rp-make").click();
    await flush();
    expect(host.statuses.at(-1)).toBe("could not write set-list: Permission denied (os error 13)");
    expect(document.querySelector("#rp-make")).not.toBeNull();
  });
});
