// @vitest-environment jsdom
// The key store: its dialogs, creating and entering the passphrase, setting and removing keys, and
// a folder load that overtakes a dialog.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { askPassphrase, askValue, passphraseComplaint } from "../../src/plugins/ai/key-dialogs";
import {
  ensureProviderKey,
  forgetKeys,
  removeProviderKey,
  setProviderKey,
  unlockKeys,
  unlockedKey,
} from "../../src/plugins/ai/keystore";
import { openKeyManager } from "../../src/plugins/ai/key-manager";
import { decryptText, deriveAesKey, fromBase64 } from "../../src/plugins/ai/envelope";
import { fakeHost, settle, type FakeHost } from "./ai-fixtures";

const KEYS = "/notes/.quorin/ai/keys.json";

/** Waits for the dialog, types into its fields and presses its OK button. */
async function answer(...values: string[]): Promise<HTMLElement> {
  // Key derivation takes a moment before the next dialog shows.
  for (let i = 0; i < 400 && !document.querySelector(".pass-back .pass-in"); i++) await new Promise((r) => setTimeout(r, 5));
  const back = document.querySelector<HTMLElement>(".pass-back:last-of-type")!;
  const fields = [...back.querySelectorAll<HTMLInputElement>("input")];
  values.forEach((value, i) => (fields[i]!.value = value));
  back.querySelector<HTMLButtonElement>(".pass-ok")!.click();
  return back;
}

const storeFile = (host: FakeHost) => JSON.parse(host.files.get(KEYS)!) as { salt: string; keys: Record<string, string> };

beforeEach(() => forgetKeys());
afterEach(() => document.body.replaceChildren());

describe("the dialogs", () => {
  it.each([
    ["", "", true, "Enter a passphrase."],
    ["12345", "12345", true, "Use at least 6 characters."],
    ["1234😀", "1234😀", true, "Use at least 6 characters."],
    ["123456", "123457", true, "Passphrases do not match."],
    ["123456", "123456", true, null],
    ["12345", "", false, null],
    ["", "", false, "Enter a passphrase."],
  ])("%j / %j (create %s) gives %s", (first, second, create, complaint) => {
    expect(passphraseComplaint(first, second, create)).toBe(complaint);
  });

  it("answers the passphrase untrimmed and a value trimmed; complains in the message line", async () => {
    const pass = askPassphrase("Create a passphrase to encrypt AI keys", true);
    const back = document.querySelector<HTMLElement>(".pass-back")!;
    expect([...back.querySelectorAll("input")].map((i) => [i.className, i.placeholder, i.type, i.autocomplete])).toEqual([
      ["pass-in", "Passphrase", "password", "off"],
      ["pass-in2", "Confirm passphrase", "password", "off"],
    ]);
    expect(back.querySelector(".pass-ok")!.textContent).toBe("Create");
    await answer("abc", "abc");
    expect(back.querySelector(".pass-msg")!.textContent).toBe("Use at least 6 characters.");
    await answer(" six ch ", " six ch ");
    expect(await pass).toBe(" six ch ");

    const value = askValue("Enter the Claude API key", "sk-ant-…");
    await answer("   ");
    expect(document.querySelector(".pass-msg")!.textContent).toBe("Enter a value.");
    await answer("  sk-1 \n");
    expect(await value).toBe("sk-1");
  });

  it("keeps key presses from the page; Enter submits, Escape and a press on the backdrop cancel", async () => {
    const seen: string[] = [];
    const listener = (event: KeyboardEvent) => seen.push(event.key);
    window.addEventListener("keydown", listener);
    try {
      const first = askPassphrase("Unlock AI keys", false);
      const field = document.querySelector<HTMLInputElement>(".pass-in")!;
      for (const key of ["a", "p", "Escape"]) field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, ctrlKey: key === "p" }));
      expect(await first).toBeNull();

      const second = askPassphrase("Unlock AI keys", false);
      document.querySelector<HTMLInputElement>(".pass-in")!.value = "x";
      document.querySelector(".pass-in")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
      expect(await second).toBe("x");

      const third = askValue("t", "API key");
      const back = document.querySelector(".pass-back")!;
      back.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      expect(await third).toBeNull();
      expect(seen).toEqual([]);
      expect(document.querySelector(".pass-back")).toBeNull();
    } finally {
      window.removeEventListener("keydown", listener);
    }
  });
});

describe("passphrase and keys", () => {
  it("creates the passphrase with the first key, keeps every key under one salt and unlocks them together", async () => {
    const host = fakeHost();
    const first = setProviderKey(host.api, "openai");
    await settle();
    expect(document.querySelector(".pass-title")!.textContent).toBe("Create a passphrase to encrypt AI keys");
    await answer("secret", "secret");
    const keyDialog = await answer("  sk-openai-1  ");
    expect(keyDialog.querySelector(".pass-title")!.textContent).toBe("Enter the ChatGPT (OpenAI) API key");
    expect(keyDialog.querySelector<HTMLInputElement>(".pass-in")!.placeholder).toBe("sk-…");
    await first;
    const second = setProviderKey(host.api, "claude");
    await answer("sk-claude-2");
    await second;
    expect(host.statuses).toEqual(["ChatGPT (OpenAI) key saved (encrypted)", "Claude key saved (encrypted)"]);

    const file = storeFile(host);
    expect(Object.keys(JSON.parse(host.files.get(KEYS)!))).toEqual(["salt", "keys"]);
    expect(file.salt).toMatch(/^[A-Za-z0-9+/]{22}==$/);
    const key = await deriveAesKey("secret", fromBase64(file.salt));
    expect(await decryptText(file.keys.openai!, key)).toBe("sk-openai-1");
    expect(await decryptText(file.keys.claude!, key)).toBe("sk-claude-2");

    forgetKeys();
    expect(unlockedKey("openai")).toBeNull();
    const wrong = unlockKeys(host.api);
    await answer("secreT");
    expect(await wrong).toBe(false);
    expect(host.statuses.at(-1)).toBe("Wrong passphrase");
    const right = unlockKeys(host.api);
    const unlock = await answer("secret");
    expect(unlock.querySelector(".pass-ok")!.textContent).toBe("Unlock");
    expect(await right).toBe(true);
    expect([unlockedKey("openai"), unlockedKey("claude")]).toEqual(["sk-openai-1", "sk-claude-2"]);
  });

  it("removes a key without a passphrase and keeps the salt", async () => {
    const host = fakeHost();
    host.files.set(KEYS, JSON.stringify({ salt: "AAAAAAAAAAAAAAAAAAAAAA==", keys: { openai: "QUORIN-ENC:v1:x", gemini: "QUORIN-ENC:v1:y" } }));
    await removeProviderKey(host.api, "openai");
    expect(document.querySelector(".pass-back")).toBeNull();
    expect(storeFile(host)).toEqual({ salt: "AAAAAAAAAAAAAAAAAAAAAA==", keys: { gemini: "QUORIN-ENC:v1:y" } });
    expect(host.statuses).toEqual(["ChatGPT (OpenAI) key removed"]);
  });

  it("shows why the key file could not be written, and goes no further", async () => {
    const host = fakeHost();
    const invoke = host.api.invoke;
    host.api.invoke = ((command: string, args?: Record<string, unknown>) =>
      command === "write_file" ? Promise.reject("Permission denied (os error 13)") : invoke(command, args)) as typeof invoke;
    const set = setProviderKey(host.api, "openai");
    await answer("secret", "secret");
    await set;
    expect(document.querySelector(".pass-back")).toBeNull();
    host.files.set(KEYS, JSON.stringify({ salt: "AAAAAAAAAAAAAAAAAAAAAA==", keys: { gemini: "QUORIN-ENC:v1:y" } }));
    forgetKeys();
    await removeProviderKey(host.api, "gemini");
    expect(host.statuses).toEqual(["Permission denied (os error 13)", "Permission denied (os error 13)"]);
    expect(host.files.get(KEYS)).toContain("gemini");
  });

  it("needs a folder, and lets Ollama go without a key", async () => {
    const host = fakeHost({ root: "" });
    expect(await unlockKeys(host.api)).toBe(false);
    expect(host.statuses).toEqual(["Open a folder first to store AI keys."]);
    expect(await ensureProviderKey(host.api, "ollama")).toBe(true);
    expect(await ensureProviderKey(host.api, "gemini")).toBe(false);
  });

  it("asks to unlock for a stored key and to set one otherwise; a cancel gives no key", async () => {
    const host = fakeHost();
    host.files.set(KEYS, JSON.stringify({ salt: "AAAAAAAAAAAAAAAAAAAAAA==", keys: { claude: "QUORIN-ENC:v1:x" } }));
    const stored = ensureProviderKey(host.api, "claude");
    await settle();
    expect(document.querySelector(".pass-title")!.textContent).toBe("Unlock AI keys");
    document.querySelector<HTMLButtonElement>(".pass-cancel")!.click();
    expect(await stored).toBe(false);
    expect(host.writes).toEqual([]);
  });

  it("drops a dialog answered after a folder load: the key never lands in the new folder", async () => {
    const host = fakeHost({ root: "/a" });
    const pending = setProviderKey(host.api, "openai");
    await settle();
    forgetKeys();
    host.root = "/b";
    await answer("secret", "secret");
    await pending;
    expect(host.writes).toEqual([]);
    expect(document.querySelector(".pass-back")).toBeNull();
    expect(unlockedKey("openai")).toBeNull();
  });

  it("the key manager shows each provider's state and rebuilds after an action", async () => {
    const host = fakeHost();
    host.files.set(KEYS, JSON.stringify({ salt: "AAAAAAAAAAAAAAAAAAAAAA==", keys: { gemini: "QUORIN-ENC:v1:y" } }));
    await openKeyManager(host.api);
    const rows = () =>
      [...document.querySelectorAll(".ai-key-row")].map((row) => [
        row.getAttribute("data-p"),
        row.querySelector(".ai-key-st")!.textContent,
        row.querySelector(".ai-key-set")!.textContent,
        row.querySelector<HTMLButtonElement>(".ai-key-del")!.disabled,
      ]);
    expect(document.querySelector(".pass-title")!.textContent).toBe("AI API keys");
    expect(rows()).toEqual([
      ["ollama", "— not set", "Set", true],
      ["claude", "— not set", "Set", true],
      ["openai", "— not set", "Set", true],
      ["gemini", "🔒 stored", "Change", false],
      ["openai-compat", "— not set", "Set", true],
    ]);
    document.querySelector<HTMLButtonElement>('[data-p="gemini"] .ai-key-del')!.click();
    await settle();
    expect(rows()[3]).toEqual(["gemini", "— not set", "Set", true]);
    document.querySelector<HTMLButtonElement>(".pass-ok")!.click();
    expect(document.querySelector(".pass-back")).toBeNull();
  });
});
