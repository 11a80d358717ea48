// @vitest-environment jsdom
// The page's first script asks for the start-up note once and hands the answer to the modules;
// any failure reads as no note.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { publishedPendingOpen } from "../../src/boot-handoff";

const sendBeforeConnection = vi.hoisted(() => vi.fn());
vi.mock("../../src/platform/first-call", () => ({ sendBeforeConnection }));

describe("the first script", () => {
  beforeEach(() => {
    vi.resetModules();
    sendBeforeConnection.mockReset();
    delete (window as unknown as Record<string, unknown>)["__quorinPendingOpen"];
  });

  it.each([
    ["a path", () => Promise.resolve("/n/a.md"), "/n/a.md"],
    ["null", () => Promise.resolve(null), null],
    ["a value that is no path", () => Promise.resolve(7), null],
    ["a failure", () => Promise.reject("vault lock poisoned"), null],
  ])("answers %s once, as soon as the script runs", async (_, reply, expected) => {
    sendBeforeConnection.mockImplementation(reply);
    await import("../../src/boot");
    expect(sendBeforeConnection.mock.calls).toEqual([["take_pending_open"]]);
    await expect(publishedPendingOpen(window)).resolves.toBe(expected);
  });

  it("leaves no note when the page was loaded without it", async () => {
    await expect(publishedPendingOpen(window)).resolves.toBeNull();
    expect(sendBeforeConnection).not.toHaveBeenCalled();
  });
});
