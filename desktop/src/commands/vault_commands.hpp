#pragma once
// The vault commands. An unlocked vault's handle lives in AppState::vault: commands that read or
// write vault content hold that lock for their whole operation, while unlocking, creating,
// recovering and migrating derive their keys first and take the lock only to store the new handle.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "quorin/vault/credential_store.hpp"

namespace quorin::desktop {

inline constexpr std::string_view kVaultPoisoned = "vault lock poisoned";
inline constexpr std::string_view kVaultLocked = "vault is locked";
inline constexpr std::string_view kAssetTooLarge = "asset too large to inline";
inline constexpr std::size_t kDataUriLimit = 26'214'400;

// Where remembered vault keys go, as the process settings chose: the session's Secret Service, or
// one in-memory store per process for tests and the test tools.
vault::CredentialStore& credential_store(const AppState& state);
vault::MemoryCredentialStore& memory_credential_store();

// The MIME type of an extension, compared in lower case ("application/octet-stream" for others).
std::string_view mime_for_extension(std::string_view extension);
// "data:" + the type of the extension + ";base64," + the bytes in standard base64. No extension, or
// one that is not valid UTF-8, gives "application/octet-stream".
std::string data_uri(std::optional<std::string_view> extension, std::string_view bytes);

void bind_vault_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
