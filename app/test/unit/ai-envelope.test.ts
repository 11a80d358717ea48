// The key envelope on Node's Web Crypto: what the older layout's browser code sealed opens, and
// what the page seals opens again.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { decryptText, deriveAesKey, encryptText, fromBase64, toBase64, ENVELOPE_PREFIX } from "../../src/plugins/ai/envelope";

const fixtures = new URL("../../../vault/tests/fixtures/", import.meta.url);
const legacy = JSON.parse(readFileSync(new URL("legacy_webcrypto.json", fixtures), "utf8"));
const written = JSON.parse(readFileSync(new URL("page_keys.json", fixtures), "utf8"));

describe("key envelopes", () => {
  it("opens the browser-sealed key, refuses a wrong passphrase, and reads past a different prefix", async () => {
    const { salt, envelope, plaintext } = legacy.aiKey;
    const key = await deriveAesKey(legacy.passphrase, fromBase64(salt));
    expect(await decryptText(envelope, key)).toBe("sk-test-0123456789");
    expect(plaintext).toBe("sk-test-0123456789");
    expect(await decryptText("XXXXXXXXXX:v9:" + envelope.slice(ENVELOPE_PREFIX.length), key)).toBe(plaintext);
    const wrong = await deriveAesKey("pässphrase 2", fromBase64(salt));
    await expect(decryptText(envelope, wrong)).rejects.toThrow();
    await expect(decryptText(`${envelope.slice(0, -4)}AAA=`, key)).rejects.toThrow();
  });

  it("seals with a fresh nonce each time and opens with the same key; invalid UTF-8 reads as U+FFFD", async () => {
    const key = await deriveAesKey(written.passphrase, fromBase64(written.store.salt));
    for (const [id, text] of Object.entries(written.plaintext)) expect(await decryptText(written.store.keys[id], key)).toBe(text);
    const a = await encryptText("sk-x", key);
    const b = await encryptText("sk-x", key);
    expect(a).not.toBe(b);
    expect(a.startsWith(ENVELOPE_PREFIX)).toBe(true);
    // 12-byte nonce, 4 bytes of text, 16-byte tag.
    expect(fromBase64(a.slice(ENVELOPE_PREFIX.length)).length).toBe(32);
    expect(await decryptText(b, key)).toBe("sk-x");
    const nonce = new Uint8Array(12);
    const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: "AES-GCM", iv: nonce }, key, new Uint8Array([0x61, 0xff])));
    expect(await decryptText(ENVELOPE_PREFIX + toBase64(new Uint8Array([...nonce, ...sealed])), key)).toBe("a\ufffd");
  });

  it("uses the passphrase exactly as given: surrounding blanks make another key", async () => {
    const salt = fromBase64(written.store.salt);
    const trimmed = await deriveAesKey(written.passphrase.trim(), salt);
    await expect(decryptText(written.store.keys.openai, trimmed)).rejects.toThrow();
  });
});
