// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const { calls, replies, status, split } = vi.hoisted(() => ({
  calls: [] as { cmd: string; args: Record<string, unknown> }[],
  replies: new Map<string, (args: Record<string, unknown>) => unknown>(),
  status: vi.fn(),
  split: { path: null as string | null },
}));
vi.mock("../../src/platform/ipc", () => ({
  invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    const reply = replies.get(cmd);
    return reply ? reply(args) : null;
  }),
}));
vi.mock("../../src/ui/status", () => ({ setStatus: (text: string) => status(text) }));
vi.mock("../../src/documents/documents", () => ({ renderTabBar: vi.fn() }));
vi.mock("../../src/documents/split", () => ({ splitState: split }));

import { askPassword, passwordComplaint } from "../../src/protected/password-dialog";
import { lockIfClosed, protectNote, removeNoteProtection } from "../../src/protected/protect";
import { docState, setMainEditor, type MainEditorHandle } from "../../src/documents/state";

const flush = () => new Promise((r) => setTimeout(r, 0));
const dialog = () => document.querySelector<HTMLElement>(".pass-back");
const field = (cls: string) => document.querySelector<HTMLInputElement>(`.${cls}`)!;
const key = (target: Element, name: string) => {
  const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};

/** Types into the open dialog and presses OK; the dialog's complaint, or null once it closed. */
async function answer(first: string, second?: string): Promise<string | null> {
  await flush();
  field("pass-in").value = first;
  if (second !== undefined) field("pass-in2").value = second;
  document.querySelector<HTMLButtonElement>(".pass-ok")!.click();
  return dialog() ? document.querySelector(".pass-msg")!.textContent : null;
}

afterEach(() => {
  dialog()?.remove();
});

describe("password complaints", () => {
  it.each([
    ["", "", true, "Enter a password."],
    ["", "", false, "Enter a password."],
    ["seven77", "seven77", true, "Use at least 8 characters."],
    ["seven77", "other", true, "Use at least 8 characters."],
    ["eight888", "eight889", true, "Passwords do not match."],
    ["eight888", "eight888", true, null],
    ["x", "", false, null],
    // Eight characters, some of them outside the basic plane.
    ["😀😀😀😀abcd", "😀😀😀😀abcd", true, null],
  ])("%j / %j (confirm %s) → %j", (first, second, confirm, complaint) => {
    expect(passwordComplaint(first, second, confirm)).toBe(complaint);
  });
});

describe("the password dialog", () => {
  it("keeps asking until the entries are acceptable, replacing the complaint", async () => {
    const result = askPassword("Set a password.\nNo recovery.", true);
    expect(field("pass-in").placeholder).toBe("Password");
    expect(field("pass-in2").placeholder).toBe("Confirm password");
    expect(field("pass-in").type).toBe("password");
    expect(await answer("", "")).toBe("Enter a password.");
    expect(await answer("short", "short")).toBe("Use at least 8 characters.");
    expect(await answer("long enough", "long enougH")).toBe("Passwords do not match.");
    expect(await answer("long enough", "long enough")).toBeNull();
    expect(await result).toBe("long enough");
  });

  it("shows the question as text, never as markup", async () => {
    void askPassword('<img src=x onerror="alert(1)">', false);
    expect(document.querySelector(".pass-title")!.textContent).toBe('<img src=x onerror="alert(1)">');
    expect(document.querySelector(".pass-title img")).toBeNull();
  });

  it("submits on Enter anywhere in the dialog", async () => {
    const result = askPassword("q", false);
    await flush();
    field("pass-in").value = "pw";
    key(field("pass-in"), "Enter");
    expect(await result).toBe("pw");
  });

  it("cancels on Escape without the Escape reaching the page's own listeners", async () => {
    const pageListener = vi.fn();
    window.addEventListener("keydown", pageListener);
    const result = askPassword("q", false);
    key(field("pass-in"), "Escape");
    expect(await result).toBeNull();
    expect(pageListener).not.toHaveBeenCalled();
    expect(dialog()).toBeNull();
    window.removeEventListener("keydown", pageListener);
  });

  it("takes a key pressed at once, before the next frame, and takes the focus back from the editor on that frame", async () => {
    const editor = document.body.appendChild(document.createElement("textarea"));
    editor.focus();
    const result = askPassword("q", false);
    key(document.activeElement as HTMLElement, "Escape");
    expect(await result).toBeNull();

    const again = askPassword("q", false);
    editor.focus();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(document.activeElement).toBe(field("pass-in"));
    key(document.activeElement as HTMLElement, "Escape");
    expect(await again).toBeNull();
    editor.remove();
  });

  it("cancels on a press on the backdrop but not on the box", async () => {
    const result = askPassword("q", false);
    document.querySelector(".pass-box")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(dialog()).not.toBeNull();
    dialog()!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(await result).toBeNull();
  });
});

describe("protecting and unprotecting the current note", () => {
  let text = "";
  beforeEach(() => {
    calls.length = 0;
    replies.clear();
    status.mockClear();
    split.path = null;
    docState.currentPath = "/n/plan.md";
    docState.savedOriginal = "old";
    docState.openTabs = ["/n/plan.md"];
    docState.dirtyPaths = new Set(["/n/plan.md"]);
    docState.unlockedPaths = new Set();
    text = "old and new";
    setMainEditor({ getText: () => text } as unknown as MainEditorHandle);
    replies.set("note_is_protected", () => false);
  });

  it("saves the edits first, then seals the note", async () => {
    const done = protectNote();
    expect(await answer("long enough", "long enough")).toBeNull();
    await done;
    expect(calls.map((c) => c.cmd)).toEqual(["note_is_protected", "save_document", "note_protect"]);
    expect(calls[1]!.args).toEqual({ path: "/n/plan.md", original: "old", edits: [{ start: 3, end: 3, replacement: " and new" }] });
    expect(calls[2]!.args).toEqual({ path: "/n/plan.md", password: "long enough" });
    expect(docState.unlockedPaths.has("/n/plan.md")).toBe(true);
    expect(docState.dirtyPaths.size).toBe(0);
    expect(docState.savedOriginal).toBe("old and new");
    expect(status).toHaveBeenLastCalledWith("🔒 Note protected — saves stay encrypted");
  });

  it("does not seal a note whose save failed", async () => {
    replies.set("save_document", () => Promise.reject("disk full (os error 28)"));
    const done = protectNote();
    await answer("long enough", "long enough");
    await done;
    expect(calls.map((c) => c.cmd)).toEqual(["note_is_protected", "save_document"]);
    expect(status).toHaveBeenLastCalledWith("protect error: disk full (os error 28)");
    expect(docState.unlockedPaths.size).toBe(0);
    expect(docState.dirtyPaths.has("/n/plan.md")).toBe(true);
  });

  it("refuses vault notes, protected notes and unprotected ones without asking", async () => {
    docState.currentPath = "vault:a.md";
    await protectNote();
    expect(status).toHaveBeenLastCalledWith("Open a plain note to protect it");
    await removeNoteProtection();
    expect(status).toHaveBeenLastCalledWith("Open the protected note first");

    docState.currentPath = "/n/plan.md";
    docState.unlockedPaths.add("/n/plan.md");
    await protectNote();
    expect(status).toHaveBeenLastCalledWith("This note is already password-protected");
    expect(calls).toEqual([]);

    docState.unlockedPaths.clear();
    await removeNoteProtection();
    expect(status).toHaveBeenLastCalledWith("This note is not password-protected");
    expect(dialog()).toBeNull();
  });

  it("keeps the note protected when removal fails, and forgets it when it succeeds", async () => {
    docState.unlockedPaths.add("/n/plan.md");
    replies.set("note_remove_protection", (args) => (args.password === "right" ? null : Promise.reject("wrong password")));
    let done = removeNoteProtection();
    await answer("wrong");
    await done;
    expect(status).toHaveBeenLastCalledWith("wrong password");
    expect(docState.unlockedPaths.has("/n/plan.md")).toBe(true);

    done = removeNoteProtection();
    await answer("right");
    await done;
    expect(status).toHaveBeenLastCalledWith("Note protection removed");
    expect(docState.unlockedPaths.size).toBe(0);
    expect(docState.savedOriginal).toBe("old and new");
  });

  it("locks a note only once nothing shows it", () => {
    docState.unlockedPaths = new Set(["/n/a.md", "/n/b.md", "/n/c.md"]);
    docState.openTabs = ["/n/b.md"];
    docState.currentPath = "/n/b.md";
    split.path = "/n/c.md";
    for (const path of ["/n/a.md", "/n/b.md", "/n/c.md", "/n/plain.md"]) lockIfClosed(path);
    expect(calls).toEqual([{ cmd: "note_lock", args: { path: "/n/a.md" } }]);
    expect([...docState.unlockedPaths]).toEqual(["/n/b.md", "/n/c.md"]);
  });
});
