// @vitest-environment jsdom
// The page's first script asks for the start-up note once and hands the answer to the modules;
// any failure reads as no note.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { publishedPendingOpen, takeReadAhead } from "../../src/platform/boot-handoff";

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

// Once the document is parsed, the first script reads the start-up note ahead; the first note the
// page reads takes that text when it is the same note, and reads as usual otherwise.
describe("the note read ahead", () => {
  beforeEach(async () => {
    // The first scripts imported before still wait for the document to be parsed.
    document.dispatchEvent(new Event("readystatechange"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    vi.resetModules();
    sendBeforeConnection.mockReset();
    for (const key of ["__quorinPendingOpen", "__quorinPendingRead"]) delete (window as unknown as Record<string, unknown>)[key];
  });

  const replies = (path: unknown, isProtected: unknown, text: () => Promise<unknown>) => (cmd: string) =>
    cmd === "take_pending_open" ? Promise.resolve(path) : cmd === "note_is_protected" ? Promise.resolve(isProtected) : text();

  it.each([
    ["a plain note", "/n/a.md", false, () => Promise.resolve("# A"), "/n/a.md", "# A"],
    ["a protected note", "/n/a.md", true, () => Promise.resolve("QRN1…"), "/n/a.md", null],
    ["a note that cannot be read", "/n/a.md", false, () => Promise.reject("file not found"), "/n/a.md", null],
    ["another note read first", "/n/a.md", false, () => Promise.resolve("# A"), "/n/b.md", null],
  ])("%s", async (_, path, isProtected, text, readFirst, expected) => {
    sendBeforeConnection.mockImplementation(replies(path, isProtected, text));
    await import("../../src/boot");
    document.dispatchEvent(new Event("readystatechange"));
    await publishedPendingOpen(window);
    expect(sendBeforeConnection.mock.calls).toEqual([
      ["take_pending_open"],
      ["note_is_protected", { path }],
      ["load_document", { path }],
    ]);
    await expect(takeReadAhead(window, readFirst)).resolves.toBe(expected);
    // Taken once: the note read again later is read anew.
    await expect(takeReadAhead(window, path)).resolves.toBeNull();
  });

  it("reads nothing ahead without a note, or for a note of the vault", async () => {
    for (const path of [null, "vault:a.md"]) {
      vi.resetModules();
      sendBeforeConnection.mockReset();
      sendBeforeConnection.mockImplementation(replies(path, false, () => Promise.resolve("# A")));
      await import("../../src/boot");
      document.dispatchEvent(new Event("readystatechange"));
      await publishedPendingOpen(window);
      expect(sendBeforeConnection.mock.calls).toEqual([["take_pending_open"]]);
      await expect(takeReadAhead(window, "vault:a.md")).resolves.toBeNull();
    }
  });
});
