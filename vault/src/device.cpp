/*
 * Keeps a vault's data key in a credential store, so the vault can be opened on this device
 * without its passphrase. remember_device writes the key as base64 under a fixed service and the
 * root path as user name; unlock_with_device and forget_device find it through the same
 * device_entry, so all three must be given the root spelled the same way. MemoryCredentialStore
 * implements the store as a map and can be told to fail its next call.
 */
#include "quorin/vault/device.hpp"

#include "quorin/base/utf8.hpp"
#include "quorin/vault/crypto.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"

namespace quorin::vault {
namespace {

constexpr std::size_t kUserNameLimit = 513;

VaultError keychain(const CredentialFailure& failure) { return VaultError::keychain(credential_failure_text(failure)); }

}  // namespace

std::string credential_failure_text(const CredentialFailure& failure) {
  switch (failure.kind) {
    case CredentialFailure::Kind::NoAccess: return "Couldn't access platform secure storage: " + failure.platform_text;
    case CredentialFailure::Kind::BadData: return "Data is not UTF-8 encoded";
    case CredentialFailure::Kind::Failure: break;
  }
  return "Platform secure storage failure: " + failure.platform_text;
}

VaultResult<DeviceEntry> device_entry(std::string_view root) {
  std::string user = base::to_valid_utf8_lossy(root);
  // The limit counts bytes of the converted text, not characters: 513 pass and 514 are refused.
  if (user.size() > kUserNameLimit)
    return std::unexpected(VaultError::keychain("Attribute 'user' is longer than platform limit of " +
                                                std::to_string(kUserNameLimit) + " chars"));
  return DeviceEntry{std::string(kDeviceService), std::move(user)};
}

VaultResult<void> remember_device(CredentialStore& store, const VaultHandle& handle) {
  auto entry = device_entry(handle.root);
  if (!entry) return std::unexpected(entry.error());
  std::string secret = base64_encode(handle.data_key.span());
  auto stored = store.store(entry->service, entry->user, secret);
  // The base64 text is as sensitive as the key, so it is wiped before the result is examined.
  OPENSSL_cleanse(secret.data(), secret.size());
  if (!stored) return std::unexpected(keychain(stored.error()));
  // The key is already stored at this point; an error from here means that just the audit line
  // failed.
  return append_audit(handle.root, "device-remember");
}

VaultResult<void> forget_device(CredentialStore& store, std::string_view root) {
  auto entry = device_entry(root);
  if (!entry) return std::unexpected(entry.error());
  // The test looks for a store failure, not at the bool inside, so forgetting a device that was
  // never remembered succeeds.
  if (auto removed = store.remove(entry->service, entry->user); !removed) return std::unexpected(keychain(removed.error()));
  return {};
}

// An empty optional means there is nothing to unlock with: no vault, a root too long to be stored,
// or no entry. A failing store or an unusable entry is an error instead.
VaultResult<std::optional<VaultHandle>> unlock_with_device(CredentialStore& store, std::string_view root) {
  if (!vault_present(root)) return std::optional<VaultHandle>{};
  auto entry = device_entry(root);
  if (!entry) return std::optional<VaultHandle>{};
  auto secret = store.read(entry->service, entry->user);
  if (!secret) return std::unexpected(keychain(secret.error()));
  if (!*secret) return std::optional<VaultHandle>{};
  auto key = base64_decode(**secret);
  OPENSSL_cleanse((*secret)->data(), (*secret)->size());
  if (!key) return std::unexpected(VaultError::from(key.error()));
  auto data_key = key_from_bytes(*key, "device DEK length");
  if (!data_key) return std::unexpected(data_key.error());
  VaultHandle handle = make_vault_handle(std::string(root), std::move(*data_key));
  // If the audit line cannot be written, the handle is dropped, its key wiped, and the unlock
  // fails.
  if (auto ok = append_audit(root, "vault-unlock-device"); !ok) return std::unexpected(ok.error());
  return std::optional<VaultHandle>(std::move(handle));
}

std::expected<std::optional<std::string>, CredentialFailure> MemoryCredentialStore::read(std::string_view service,
                                                                                       std::string_view user) {
  // The exchange clears the planned failure while reading it, so it hits one call and the next
  // works normally.
  if (auto f = std::exchange(fail_next_read, std::nullopt)) return std::unexpected(*f);
  const auto it = entries_.find({std::string(service), std::string(user)});
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

std::expected<void, CredentialFailure> MemoryCredentialStore::store(std::string_view service, std::string_view user,
                                                                    std::string_view secret) {
  if (auto f = std::exchange(fail_next_store, std::nullopt)) return std::unexpected(*f);
  // An existing secret for the same service and user is replaced.
  entries_[{std::string(service), std::string(user)}] = std::string(secret);
  return {};
}

std::expected<bool, CredentialFailure> MemoryCredentialStore::remove(std::string_view service, std::string_view user) {
  if (auto f = std::exchange(fail_next_remove, std::nullopt)) return std::unexpected(*f);
  return entries_.erase({std::string(service), std::string(user)}) > 0;
}

}  // namespace quorin::vault
