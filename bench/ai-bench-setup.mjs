// What the AI benchmarks share: a folder whose AI settings point at a fake Ollama server and whose
// key store holds a sealed key for every provider, and the pieces a streamed reply is made of.
import { createCipheriv, pbkdf2Sync, randomBytes } from "node:crypto";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";

export const PASSPHRASE = "bench passphrase";

/** A keys.json with a key for every provider, sealed as the page seals them. */
function keyStore() {
  const salt = randomBytes(16);
  const key = pbkdf2Sync(PASSPHRASE, salt, 210_000, 32, "sha256");
  const keys = {};
  for (const id of ["ollama", "claude", "openai", "gemini", "openai-compat"]) {
    const nonce = randomBytes(12);
    const cipher = createCipheriv("aes-256-gcm", key, nonce);
    const sealed = Buffer.concat([cipher.update(`sk-${id}-0123456789`), cipher.final(), cipher.getAuthTag()]);
    keys[id] = `QUORIN-ENC:v1:${Buffer.concat([nonce, sealed]).toString("base64")}`;
  }
  return JSON.stringify({ salt: salt.toString("base64"), keys }, null, 2);
}

/** Fills `folder`: the given notes, settings that reach `ollamaUrl`, and the five sealed keys. */
export async function prepareAiFolder(folder, ollamaUrl, notes = {}) {
  for (const [name, text] of Object.entries(notes)) await writeFile(join(folder, name), text);
  await mkdir(join(folder, ".quorin", "ai"), { recursive: true });
  await writeFile(join(folder, ".quorin", "ai", "config.json"), JSON.stringify({ provider: "ollama", baseUrls: { ollama: ollamaUrl } }));
  await writeFile(join(folder, ".quorin", "ai", "keys.json"), keyStore());
}

/** Pieces of 4 to 8 characters: words with their blank, a line feed now and then. */
export function pieces(count) {
  const words = ["note", "tempo", "raga", "matters", "quietly", "stream", "edits", "lines"];
  return Array.from({ length: count }, (_, i) => (i % 25 === 24 ? `${words[i % 8]}.\n` : ` ${words[i % 8]}`).slice(0, 8).padEnd(4, "."));
}

/** Drops the proxy variables: the native HTTP client reads them and would send loopback requests away. */
export function withoutProxies() {
  for (const name of ["http_proxy", "https_proxy", "all_proxy", "no_proxy"]) {
    delete process.env[name];
    delete process.env[name.toUpperCase()];
  }
}
