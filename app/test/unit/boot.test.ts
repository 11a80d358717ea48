// The start-up path asked for by the page's first script: one call, and a failure reads as no note.
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.hoisted(() => vi.fn());
vi.mock("../../src/platform/ipc", () => ({ invoke }));

describe("pendingOpen", () => {
  beforeEach(() => {
    vi.resetModules();
    invoke.mockReset();
  });

  it.each([
    ["a path", () => Promise.resolve("/n/a.md"), "/n/a.md"],
    ["null", () => Promise.resolve(null), null],
    ["a failure", () => Promise.reject("vault lock poisoned"), null],
  ])("answers %s once, as soon as the script runs", async (_, reply, expected) => {
    invoke.mockImplementation(reply);
    const { pendingOpen } = await import("../../src/boot");
    expect(invoke.mock.calls).toEqual([["take_pending_open"]]);
    await expect(pendingOpen).resolves.toBe(expected);
  });
});
