// @vitest-environment jsdom
// The font stacks lose only the families the window says no installed font answers to; generic
// keywords stay, and without the window's answer nothing changes.
import { describe, expect, it, vi } from "vitest";
import { narrowFontStacks, narrowedStack, stackFamilies } from "../../src/platform/font-stacks";

const installed = new Set(["Helvetica", "Arial", "DejaVu Sans Mono"]);
const resolves = (family: string) => installed.has(family);

describe("a font stack narrowed to the families installed", () => {
  it.each([
    ["drops the missing, keeps order and quotes", '"Segoe UI", Roboto, Helvetica, Arial, sans-serif', "Helvetica, Arial, sans-serif"],
    ["keeps generic keywords in any case", "Menlo, Consolas, MONOSPACE", "MONOSPACE"],
    ["takes a quoted generic word as a family", '"monospace", Consolas, monospace', "monospace"],
    ["reads an unquoted name of several words", "DejaVu   Sans Mono, Menlo, monospace", "DejaVu   Sans Mono, monospace"],
    ["leaves a stack with every family installed", "Helvetica, Arial, sans-serif", null],
    ["leaves a stack that would lose every entry", "Menlo, Consolas", null],
  ])("%s", (_, stack, expected) => {
    expect(narrowedStack(stack, resolves)).toBe(expected);
  });

  it("names the families of a stack without its generic keywords", () => {
    expect(stackFamilies("'Segoe UI', Roboto,  sans-serif ,system-ui")).toEqual(["Segoe UI", "Roboto"]);
  });
});

describe("the page's stacks", () => {
  const stacks = { "--sans": '"Segoe UI", Roboto, Helvetica, sans-serif', "--mono": "Menlo, monospace", "--x": "Arial, serif" };

  it("asks once for every family and sets only the stacks that change", () => {
    const root = document.createElement("div");
    const query = { resolving: vi.fn((families: string[]) => families.filter(resolves)) };
    narrowFontStacks(root, stacks, query);
    expect(query.resolving.mock.calls).toEqual([[["Segoe UI", "Roboto", "Helvetica", "Menlo", "Arial"]]]);
    expect(root.style.getPropertyValue("--sans")).toBe("Helvetica, sans-serif");
    expect(root.style.getPropertyValue("--mono")).toBe("monospace");
    expect(root.style.getPropertyValue("--x")).toBe("");
  });

  it.each([
    ["outside the window", undefined],
    ["when the window's answer fails", { resolving: () => { throw new Error("no answer"); } }],
  ])("stays as the style sheet has it %s", (_, query) => {
    const root = document.createElement("div");
    narrowFontStacks(root, stacks, query);
    expect(root.getAttribute("style")).toBeNull();
  });
});
