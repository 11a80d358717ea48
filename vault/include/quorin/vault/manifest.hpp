#pragma once
// The manifest (vault.json) that keeps the data key wrapped under the passphrase and under the
// recovery code, and the operations that create, unlock, recover and re-key a vault.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "quorin/vault/crypto.hpp"
#include "quorin/vault/error.hpp"
#include "quorin/vault/handles.hpp"

namespace quorin::vault {

// Both constants are part of every existing vault: changing either makes old vaults unreadable.
inline constexpr std::string_view kNameKeyLabel = "quorin-vault-name-key-v1";  // 24 bytes
inline constexpr std::string_view kKeyWrapAd = "dek";                          // 3 bytes

struct Manifest {
  std::uint32_t v = 3;
  std::string kdf = "argon2id";
  ArgonParams argon;
  std::string pass_salt;            // base64
  std::string rec_salt;             // base64
  std::string wrapped_by_pass;      // base64 of a sealed data key
  std::string wrapped_by_recovery;  // base64 of a sealed data key
};

bool vault_present(std::string_view root);

std::string serialize_manifest(const Manifest& manifest);
VaultResult<Manifest> parse_manifest(std::string_view text);  // errors are Json
VaultResult<Manifest> read_manifest(std::string_view root);
VaultResult<void> write_manifest(std::string_view root, const Manifest& manifest);

VaultHandle make_vault_handle(std::string root, Key32 data_key);
VaultResult<Key32> derive_wrapping_key(const ArgonParams& params, std::string_view secret, std::string_view salt_b64);
VaultResult<Key32> unwrap_data_key(const Key32& wrapping_key, std::string_view wrapped_b64);
// Moves exactly 32 bytes into a key and wipes the buffer either way; Corrupt with the detail otherwise.
VaultResult<Key32> key_from_bytes(Bytes& bytes, std::string_view corrupt_detail);
// base64 of the data key sealed under the wrapping key.
VaultResult<std::string> wrap_data_key(const Key32& wrapping_key, const Key32& data_key);

// 24 upper-case letters and digits of 20 random bytes, in dash-joined groups of four.
std::string make_recovery_code(std::span<const std::uint8_t, 20> random);

struct CreatedVault {
  VaultHandle handle;
  std::string recovery_code;
};
VaultResult<CreatedVault> create_vault(std::string_view root, std::string_view passphrase);
VaultResult<VaultHandle> unlock_vault(std::string_view root, std::string_view passphrase);
VaultResult<VaultHandle> recover_vault(std::string_view root, std::string_view recovery_code);
VaultResult<void> rotate_passphrase(const VaultHandle& handle, std::string_view new_passphrase);

}  // namespace quorin::vault
