#pragma once
// Remembering a vault's data key in the user's credential store, so opening the folder unlocks the
// vault without a passphrase.
#include <optional>
#include <string>
#include <string_view>

#include "quorin/vault/credential_store.hpp"
#include "quorin/vault/error.hpp"
#include "quorin/vault/handles.hpp"

namespace quorin::vault {

inline constexpr std::string_view kDeviceService = "quorin-vault";

struct DeviceEntry {
  std::string service;
  std::string user;  // the root exactly as given, invalid UTF-8 replaced
};

VaultResult<DeviceEntry> device_entry(std::string_view root);
VaultResult<void> remember_device(CredentialStore& store, const VaultHandle& handle);
VaultResult<void> forget_device(CredentialStore& store, std::string_view root);
// nullopt when there is nothing to unlock with: no vault at root, or no usable entry for it.
VaultResult<std::optional<VaultHandle>> unlock_with_device(CredentialStore& store, std::string_view root);

}  // namespace quorin::vault
