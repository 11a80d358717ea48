// The folder's API keys, each kept encrypted in .quorin/ai/keys.json under a key derived from the
// user's passphrase. The passphrase key and the decrypted keys live only in page memory and are
// dropped at every folder load; a decrypted key leaves the page only as one request's apiKey.
import type { PluginApi } from "../host/types";
import { AI_STORAGE, providerById } from "./providers";
import { SALT_BYTES, decryptText, deriveAesKey, encryptText, fromBase64, randomBytes, toBase64 } from "./envelope";
import { askPassphrase, askValue } from "./key-dialogs";
import { errorText } from "../../platform/error-text";

export interface AiKeyStore {
  salt: string | null;
  keys: Record<string, string>;
}

const memory = {
  store: { salt: null, keys: {} } as AiKeyStore,
  read: false,
  passphraseKey: null as CryptoKey | null,
  unlocked: new Map<string, string>(),
  /** Counts folder loads: a dialog or derivation that resumes in a later one ends without effect. */
  generation: 0,
};

/** Redraws the chat panel once it has been drawn; the panel sets it. */
export const keyStoreView = { redraw: (): void => {} };

const keysPath = (dir: string) => `${dir}/keys.json`;

/** What a keys.json text holds that may be used; anything unreadable is the empty store. */
export function parseKeyStore(text: string): AiKeyStore {
  const store: AiKeyStore = { salt: null, keys: {} };
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return store;
  }
  if (typeof data !== "object" || data === null || Array.isArray(data)) return store;
  const record = data as Record<string, unknown>;
  if (typeof record.salt === "string" && record.salt !== "") store.salt = record.salt;
  if (typeof record.keys === "object" && record.keys !== null && !Array.isArray(record.keys)) {
    for (const [id, envelope] of Object.entries(record.keys)) if (typeof envelope === "string") store.keys[id] = envelope;
  }
  return store;
}

export const keyStoreText = (store: AiKeyStore): string => JSON.stringify({ salt: store.salt, keys: store.keys }, null, 2);

export const keyStoreRead = (): boolean => memory.read;
export const storedKey = (id: string): boolean => Object.hasOwn(memory.store.keys, id);
export const unlockedKey = (id: string): string | null => memory.unlocked.get(id) ?? null;
export const keyStoreSnapshot = (): AiKeyStore => ({ salt: memory.store.salt, keys: { ...memory.store.keys } });

/** True while the folder load that `generation` was taken in is still the current one. */
const current = (generation: number): boolean => generation === memory.generation;

/** Reads the folder's store into memory; answers false when a folder load overtook the read. */
export async function loadKeyStore(api: PluginApi): Promise<boolean> {
  const generation = memory.generation;
  memory.store = { salt: null, keys: {} };
  const dir = api.storageDir(AI_STORAGE);
  let store: AiKeyStore = { salt: null, keys: {} };
  if (dir !== null) {
    try {
      store = parseKeyStore(await api.invoke<string>("load_document", { path: keysPath(dir) }));
    } catch {
      // No store yet: the first key creates one.
    }
  }
  if (!current(generation)) return false;
  memory.store = store;
  memory.read = true;
  return true;
}

/** Writes the store; a failure goes to the caller, which stops where it is. */
export async function saveKeyStore(api: PluginApi): Promise<void> {
  const dir = api.storageDir(AI_STORAGE);
  if (dir === null) return;
  await api.invoke("write_file", { path: keysPath(dir), contents: keyStoreText(memory.store) });
}

async function readOnce(api: PluginApi, generation: number): Promise<boolean> {
  if (!memory.read) await loadKeyStore(api);
  return current(generation);
}

/** Writes the store; a failure is shown on the status line as the write's error and answers false. */
const saved = (api: PluginApi): Promise<boolean> =>
  saveKeyStore(api).then(
    () => true,
    (error: unknown) => {
      api.setStatus(errorText(error));
      return false;
    },
  );

/** Makes the passphrase key ready, creating the folder's passphrase when it has none yet. */
export async function unlockKeys(api: PluginApi): Promise<boolean> {
  if (memory.passphraseKey) return true;
  const generation = memory.generation;
  if (!(await readOnce(api, generation))) return false;
  if (!api.getVaultRoot()) {
    api.setStatus("Open a folder first to store AI keys.");
    return false;
  }
  return memory.store.salt === null ? createPassphrase(api, generation) : enterPassphrase(api, generation, memory.store.salt);
}

async function createPassphrase(api: PluginApi, generation: number): Promise<boolean> {
  const passphrase = await askPassphrase("Create a passphrase to encrypt AI keys", true);
  if (passphrase === null || !current(generation)) return false;
  const salt = randomBytes(SALT_BYTES);
  const key = await deriveAesKey(passphrase, salt);
  if (!current(generation)) return false;
  memory.passphraseKey = key;
  memory.store.salt = toBase64(salt);
  return saved(api);
}

async function enterPassphrase(api: PluginApi, generation: number, salt: string): Promise<boolean> {
  const passphrase = await askPassphrase("Unlock AI keys", false);
  if (passphrase === null || !current(generation)) return false;
  let candidate: CryptoKey;
  try {
    candidate = await deriveAesKey(passphrase, fromBase64(salt));
  } catch {
    // A salt that is not base64 fits no passphrase.
    return current(generation) && wrongPassphrase(api);
  }
  const envelopes = Object.entries(memory.store.keys);
  const opened = new Map<string, string>();
  for (const [index, [id, envelope]] of envelopes.entries()) {
    try {
      opened.set(id, await decryptText(envelope, candidate));
    } catch {
      // Only the first envelope tests the passphrase; a later one that fails stays locked.
      if (index === 0) return current(generation) && wrongPassphrase(api);
    }
  }
  if (!current(generation)) return false;
  memory.passphraseKey = candidate;
  for (const [id, key] of opened) memory.unlocked.set(id, key);
  return true;
}

function wrongPassphrase(api: PluginApi): false {
  api.setStatus("Wrong passphrase");
  return false;
}

/** The placeholder of a provider's key field: the beginning its vendor's keys share. */
export function keyPlaceholder(id: string): string {
  if (id === "claude") return "sk-ant-…";
  if (id === "openai") return "sk-…";
  return "API key";
}

/** Asks for a provider's key and stores it encrypted, unlocking or creating the passphrase first. */
export async function setProviderKey(api: PluginApi, id: string): Promise<void> {
  const generation = memory.generation;
  if (!(await unlockKeys(api)) || !current(generation)) return;
  const label = providerById(id).label;
  const value = await askValue(`Enter the ${label} API key`, keyPlaceholder(id));
  const key = memory.passphraseKey;
  if (value === null || key === null || !current(generation)) return;
  const envelope = await encryptText(value, key);
  if (!current(generation)) return;
  memory.store.keys[id] = envelope;
  memory.unlocked.set(id, value);
  if (!(await saved(api)) || !current(generation)) return;
  api.setStatus(`${label} key saved (encrypted)`);
  keyStoreView.redraw();
}

/** Deletes a provider's stored key; no passphrase is needed. */
export async function removeProviderKey(api: PluginApi, id: string): Promise<void> {
  const generation = memory.generation;
  if (!(await readOnce(api, generation))) return;
  delete memory.store.keys[id];
  memory.unlocked.delete(id);
  if (!(await saved(api)) || !current(generation)) return;
  api.setStatus(`${providerById(id).label} key removed`);
  keyStoreView.redraw();
}

/** True when a request for this provider may go out: no key is needed, or one is decrypted now. */
export async function ensureProviderKey(api: PluginApi, id: string): Promise<boolean> {
  if (!providerById(id).needsKey || memory.unlocked.has(id)) return true;
  const generation = memory.generation;
  if (!(await readOnce(api, generation))) return false;
  if (storedKey(id)) await unlockKeys(api);
  else await setProviderKey(api, id);
  return current(generation) && memory.unlocked.has(id);
}

/** Locks again: the next use reads the file anew and asks for the passphrase. */
export function forgetKeys(): void {
  memory.passphraseKey = null;
  memory.unlocked.clear();
  memory.read = false;
  memory.generation += 1;
}
