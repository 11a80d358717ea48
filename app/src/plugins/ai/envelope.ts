// The encrypted form of one stored API key, shared with the vault's older layout: the prefix, then
// base64 of a 12-byte nonce followed by the AES-256-GCM ciphertext and its tag, no associated data.
// The AES key comes from the passphrase by PBKDF2-HMAC-SHA-256 over a 16-byte salt kept beside the
// envelopes. Everything runs on the web platform's own cryptography.

export const ENVELOPE_PREFIX = "QUORIN-ENC:v1:";
export const PBKDF2_ITERATIONS = 210_000;
export const SALT_BYTES = 16;
const NONCE_BYTES = 12;

const subtle = (): SubtleCrypto => globalThis.crypto.subtle;

export function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

/** Throws on text that is not base64. */
export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export const randomBytes = (count: number): Uint8Array<ArrayBuffer> => globalThis.crypto.getRandomValues(new Uint8Array(count));

/** The AES-GCM key of a passphrase (used exactly as given) and a salt; it cannot be exported. */
export async function deriveAesKey(passphrase: string, salt: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  const base = await subtle().importKey("raw", new TextEncoder().encode(passphrase), "PBKDF2", false, ["deriveKey"]);
  return subtle().deriveKey(
    { name: "PBKDF2", hash: "SHA-256", salt, iterations: PBKDF2_ITERATIONS },
    base,
    { name: "AES-GCM", length: 256 },
    false,
    ["encrypt", "decrypt"],
  );
}

export async function encryptText(text: string, key: CryptoKey): Promise<string> {
  const nonce = randomBytes(NONCE_BYTES);
  const sealed = new Uint8Array(await subtle().encrypt({ name: "AES-GCM", iv: nonce }, key, new TextEncoder().encode(text)));
  const body = new Uint8Array(NONCE_BYTES + sealed.byteLength);
  body.set(nonce);
  body.set(sealed, NONCE_BYTES);
  return ENVELOPE_PREFIX + toBase64(body);
}

/**
 * Opens an envelope; rejects when the key does not fit or the text is damaged. The prefix is
 * skipped by its length without being compared, as the older layout's readers always did.
 */
export async function decryptText(envelope: string, key: CryptoKey): Promise<string> {
  const body = fromBase64(envelope.slice(ENVELOPE_PREFIX.length));
  const plain = await subtle().decrypt({ name: "AES-GCM", iv: body.subarray(0, NONCE_BYTES) }, key, body.subarray(NONCE_BYTES));
  return new TextDecoder().decode(plain);
}
