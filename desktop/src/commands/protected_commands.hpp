#pragma once
// The protected-note commands: a note whose file holds a password envelope is tested, protected,
// opened, saved, locked and unprotected. While a note is open its derived key stays in
// AppState::protected_notes, so saving needs neither the password nor a new key derivation.
#include <string>
#include <string_view>

#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "quorin/vault/crypto.hpp"

namespace quorin::desktop {

inline constexpr std::string_view kProtectedPoisoned = "protected-notes lock poisoned";

// "wrong password" for a tag that did not verify, otherwise the cipher's own text.
std::string password_error_text(vault::CryptoError error);

ipc::Outcome note_is_protected(const std::string& path);
ipc::Outcome note_protect(AppState& state, const std::string& path, const std::string& password);
ipc::Outcome note_unlock(AppState& state, const std::string& path, const std::string& password);
ipc::Outcome note_save(AppState& state, const std::string& path, const std::string& content);
ipc::Outcome note_lock(AppState& state, const std::string& path);
ipc::Outcome note_remove_protection(AppState& state, const std::string& path, const std::string& password);

void bind_protected_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
