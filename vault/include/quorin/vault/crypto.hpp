#pragma once
// The primitives every vault file rests on: AES-256-GCM sealing, Argon2id and PBKDF2 key
// derivation, HMAC-SHA-256, the OS random source, and the base64 and hex encodings.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/vault/secret.hpp"

namespace quorin::vault {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class CryptoError : std::uint8_t {
  KeyDerivation = 0,
  Encryption = 1,
  Decryption = 2,
  MalformedEnvelope = 3,
};

std::string_view crypto_error_text(CryptoError error);

inline constexpr std::size_t kNonceLen = 12;
inline constexpr std::size_t kTagLen = 16;
inline constexpr std::size_t kSealOverhead = kNonceLen + kTagLen;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// nonce ‖ ciphertext ‖ tag, with a fresh random nonce.
std::expected<Bytes, CryptoError> seal(const Key32& key, ByteView plaintext, ByteView associated_data = {});
// As seal with a caller-chosen nonce; only for known-answer tests and benchmarks.
std::expected<Bytes, CryptoError> seal_with_nonce(const Key32& key, std::span<const std::uint8_t, kNonceLen> nonce,
                                                  ByteView plaintext, ByteView associated_data = {});
std::expected<Bytes, CryptoError> open_sealed(const Key32& key, ByteView blob, ByteView associated_data = {});

struct ArgonParams {
  std::uint32_t m_cost = 19456;  // KiB
  std::uint32_t t_cost = 2;      // passes
  std::uint32_t p_cost = 1;      // lanes
  bool operator==(const ArgonParams&) const = default;
};
inline constexpr ArgonParams kDefaultArgon{};
// The dearest parameters a stored file may ask for, far above what this program writes (the
// defaults above): costs read from a file someone else made must not hold the caller for minutes
// or take all memory.
inline constexpr ArgonParams kMaxArgon{1u << 20, 32, 16};  // 1 GiB, 32 passes, 16 lanes

// The checks every stored parameter set passes before it is used, kMaxArgon among them.
std::expected<void, CryptoError> check_argon_params(const ArgonParams& params);
std::expected<Key32, CryptoError> derive_key_argon2id(ByteView secret, ByteView salt, const ArgonParams& params);
Key32 derive_key_pbkdf2(ByteView secret, ByteView salt, std::uint32_t iterations);

Key32 hmac_sha256(ByteView key, ByteView message);

// Fills buf from the OS generator; stops the program with "OS CSRNG unavailable" when it cannot.
void fill_random(std::span<std::uint8_t> buf);

std::string base64_encode(ByteView bytes);
// Appends the base64 text of `bytes` to `out` (for texts that carry a long encoding after a prefix).
void base64_append(std::string& out, ByteView bytes);
// Lenient: white space and '=' are dropped wherever they stand and padding is not checked.
std::expected<Bytes, CryptoError> base64_decode(std::string_view text);

std::string hex_encode(ByteView bytes);

}  // namespace quorin::vault
