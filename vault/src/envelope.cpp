/*
 * Protects a single note with a password and stores it as text: a prefix, the three Argon2id
 * costs, the base64 salt and the base64 sealed bytes, split by colons. protect_note and
 * open_protected_note both hand back the derived NoteKey, and reseal_protected_note uses it to
 * save later edits without the password or another slow derivation.
 */
#include "quorin/vault/envelope.hpp"

#include <algorithm>

#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::vault {
namespace {

// The costs and salt travel with the text, so a note stays readable if the defaults change. Costs
// of 64, 3 and 1 would be written as "64,3,1:".
std::expected<std::string, CryptoError> format_note_envelope(const NoteKey& key, std::string_view plaintext) {
  auto sealed = seal(key.key, as_bytes(plaintext));
  if (!sealed) return std::unexpected(CryptoError::Encryption);
  std::string out(kNoteEnvelopePrefix);
  out += std::to_string(key.m_cost) + ',' + std::to_string(key.t_cost) + ',' + std::to_string(key.p_cost) + ':';
  out += base64_encode(key.salt);
  out += ':';
  out += base64_encode(*sealed);
  return out;
}

// The first three comma-separated numbers; pieces after the third are not looked at.
std::expected<ArgonParams, CryptoError> parse_params(std::string_view text) {
  std::uint32_t values[3] = {};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    // After a last field without a comma, pos is one past the end: "8,1" stops here in the third
    // round. "8,1," gets through and fails on the empty third field.
    if (pos > text.size()) return std::unexpected(CryptoError::MalformedEnvelope);
    const std::size_t comma = std::min(text.find(',', pos), text.size());
    auto v = parse_u32_field(text.substr(pos, comma - pos));
    if (!v) return std::unexpected(v.error());
    values[i] = *v;
    pos = comma + 1;
  }
  return ArgonParams{values[0], values[1], values[2]};
}

}  // namespace

bool is_protected_note(std::string_view text) { return text.starts_with(kNoteEnvelopePrefix); }

std::expected<std::uint32_t, CryptoError> parse_u32_field(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::unexpected(CryptoError::MalformedEnvelope);
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::unexpected(CryptoError::MalformedEnvelope);
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is;
    // 4294967295 passes and 4294967296 does not.
    if (value > 0xFFFFFFFFu) return std::unexpected(CryptoError::MalformedEnvelope);
  }
  return static_cast<std::uint32_t>(value);
}

std::expected<NoteEnvelope, CryptoError> parse_note_envelope(std::string_view text) {
  const auto malformed = std::unexpected(CryptoError::MalformedEnvelope);
  if (!is_protected_note(text)) return malformed;
  // Trimming tolerates white space around the envelope, such as a final newline.
  const std::string_view rest = base::trim(text.substr(kNoteEnvelopePrefix.size()));
  const std::size_t first = rest.find(':');
  if (first == std::string_view::npos) return malformed;
  const std::size_t second = rest.find(':', first + 1);
  if (second == std::string_view::npos) return malformed;
  const std::string_view salt_text = rest.substr(first + 1, second - first - 1);
  const std::string_view sealed_text = rest.substr(second + 1);

  auto params = parse_params(rest.substr(0, first));
  if (!params) return malformed;
  auto salt = base64_decode(salt_text);
  // The length must be settled before the copy into the fixed salt array below.
  if (!salt || salt->size() != 16) return malformed;
  auto sealed = base64_decode(sealed_text);
  if (!sealed) return malformed;
  NoteEnvelope env;
  env.params = *params;
  std::copy(salt->begin(), salt->end(), env.salt.begin());
  env.sealed = std::move(*sealed);
  return env;
}

std::expected<ProtectedNote, CryptoError> protect_note(std::string_view plaintext, std::string_view password) {
  NoteKey key;
  // A fresh salt per call makes the same password give a different key for each protected note.
  fill_random(key.salt);
  auto derived = derive_key_argon2id(as_bytes(password), key.salt, kDefaultArgon);
  if (!derived) return std::unexpected(derived.error());
  key.key = std::move(*derived);
  key.m_cost = kDefaultArgon.m_cost;
  key.t_cost = kDefaultArgon.t_cost;
  key.p_cost = kDefaultArgon.p_cost;
  auto envelope = format_note_envelope(key, plaintext);
  if (!envelope) return std::unexpected(envelope.error());
  return ProtectedNote{std::move(*envelope), std::move(key)};
}

std::expected<ProtectedNote, CryptoError> open_protected_note(std::string_view text, std::string_view password) {
  auto env = parse_note_envelope(text);
  if (!env) return std::unexpected(env.error());
  auto derived = derive_key_argon2id(as_bytes(password), env->salt, env->params);
  if (!derived) return std::unexpected(derived.error());
  // A wrong password shows up here as a failed tag check, reported as Decryption.
  auto plain = open_sealed(*derived, env->sealed);
  if (!plain) return std::unexpected(plain.error());
  std::string plaintext(as_text(*plain));
  OPENSSL_cleanse(plain->data(), plain->size());
  if (!base::is_valid_utf8(plaintext)) return std::unexpected(CryptoError::MalformedEnvelope);
  // The key keeps the envelope's own salt and costs, not the defaults, because resealing writes
  // them beside text sealed with this very key.
  NoteKey key;
  key.key = std::move(*derived);
  key.salt = env->salt;
  key.m_cost = env->params.m_cost;
  key.t_cost = env->params.t_cost;
  key.p_cost = env->params.p_cost;
  return ProtectedNote{std::move(plaintext), std::move(key)};
}

// Key and salt stay the same; seal supplies a new nonce.
std::expected<std::string, CryptoError> reseal_protected_note(const NoteKey& key, std::string_view plaintext) {
  return format_note_envelope(key, plaintext);
}

}  // namespace quorin::vault
