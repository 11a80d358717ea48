#pragma once
// The one-line password envelope of a protected note:
//   QUORIN-ENC:v3n:<mCost>,<tCost>,<pCost>:<base64 salt>:<base64 sealed note>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorin/vault/crypto.hpp"
#include "quorin/vault/handles.hpp"

namespace quorin::vault {

inline constexpr std::string_view kNoteEnvelopePrefix = "QUORIN-ENC:v3n:";

bool is_protected_note(std::string_view text);

struct ProtectedNote {
  std::string text;  // the envelope (protect) or the plaintext (open)
  NoteKey key;
};
std::expected<ProtectedNote, CryptoError> protect_note(std::string_view plaintext, std::string_view password);
std::expected<ProtectedNote, CryptoError> open_protected_note(std::string_view envelope, std::string_view password);
// Seals again under the key already derived: same salt and parameters, fresh nonce.
std::expected<std::string, CryptoError> reseal_protected_note(const NoteKey& key, std::string_view plaintext);

// The envelope's fields, read without any key derivation.
struct NoteEnvelope {
  ArgonParams params;
  std::array<std::uint8_t, 16> salt{};
  Bytes sealed;
};
std::expected<NoteEnvelope, CryptoError> parse_note_envelope(std::string_view text);

// An optional "+", then one or more ASCII digits, at most 4,294,967,295.
std::expected<std::uint32_t, CryptoError> parse_u32_field(std::string_view text);

}  // namespace quorin::vault
