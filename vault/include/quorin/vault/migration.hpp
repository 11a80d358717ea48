#pragma once
// Converting a folder of the older layout (notes encrypted in place as "QUORIN-ENC:v1:" texts,
// their data key wrapped under a PBKDF2 passphrase key in .quorin/pelso/vault.json) into a vault.
#include <cstdint>
#include <string>
#include <string_view>

#include "quorin/vault/crypto.hpp"
#include "quorin/vault/error.hpp"
#include "quorin/vault/handles.hpp"

namespace quorin::vault {

inline constexpr std::string_view kLegacyPrefix = "QUORIN-ENC:v1:";
inline constexpr std::uint32_t kLegacyPbkdf2Iterations = 210000;

struct LegacyVault {
  std::string pass_salt;        // base64
  std::string wrapped_by_pass;  // a legacy text holding the data key
};

struct MigrationOutcome {
  VaultHandle handle;
  std::uint64_t migrated = 0;
  std::uint64_t plaintext_left = 0;
  std::string recovery_code;
};

std::string legacy_manifest_path(std::string_view root);
bool legacy_vault_present(std::string_view root);
VaultResult<LegacyVault> parse_legacy_manifest(std::string_view text);
// The plaintext of "QUORIN-ENC:v1:" + base64(nonce ‖ ciphertext ‖ tag); WrongSecret when it does not open.
VaultResult<Bytes> open_legacy_envelope(const Key32& key, std::string_view text);
VaultResult<MigrationOutcome> migrate_legacy_vault(std::string_view root, std::string_view passphrase);

}  // namespace quorin::vault
