// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeEach, describe, expect, it, vi } from "vitest";

const host = vi.hoisted(() => ({
  pending: null as unknown,
  listeners: new Map<string, () => void>(),
}));

vi.mock("../../src/platform/ipc", () => ({
  invoke: vi.fn(async (cmd: string) => {
    if (cmd !== "take_pending_open") throw `Command ${cmd} not found`;
    if (host.pending instanceof Error) throw host.pending.message;
    return host.pending;
  }),
}));
vi.mock("../../src/platform/events", () => ({
  listen: (event: string, fn: () => void) => {
    host.listeners.set(event, fn);
    return () => host.listeners.delete(event);
  },
}));
vi.mock("../../src/style.css", () => ({}));

const page = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");

async function startPage(pending: unknown) {
  host.pending = pending;
  document.documentElement.innerHTML = new DOMParser().parseFromString(page, "text/html").documentElement.innerHTML;
  vi.resetModules();
  await import("../../src/main");
  await vi.waitFor(() => expect(document.body.dataset.ready).toBe("true"));
}

const text = (id: string) => document.getElementById(id)?.textContent;

describe("start page", () => {
  beforeEach(() => host.listeners.clear());

  it("shows the pending path as text, never as markup", async () => {
    const path = '/notes/<img src=x onerror="alert(1)">.md';
    await startPage(path);
    expect(text("pending")).toBe(path);
    expect(document.querySelector("#pending img")).toBeNull();
    expect(text("status")).toBe("ready");
  });

  it("says when no file was given, and shows a failed take on the status line", async () => {
    await startPage(null);
    expect(text("pending")).toBe("none");
    expect(document.getElementById("pending")?.dataset.empty).toBe("true");

    await startPage(new Error("protected-notes lock poisoned"));
    expect(text("status")).toBe("open error: protected-notes lock poisoned");
  });

  it("shows the last menu event", async () => {
    await startPage(null);
    expect([...host.listeners.keys()]).toEqual(["menu:about", "menu:settings", "menu:help"]);
    host.listeners.get("menu:help")!();
    expect(text("menuEvent")).toBe("menu:help");
  });
});
