#include "commands/protected_commands.hpp"

#include "commands/files.hpp"
#include "quorin/base/file_io.hpp"
#include "quorin/core/notes.hpp"
#include "quorin/vault/envelope.hpp"

namespace quorin::desktop {
namespace {

constexpr std::size_t kProtectedHeadBytes = 64;

ipc::Outcome null_reply() { return ipc::Json(nullptr); }

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::string password_error_text(vault::CryptoError error) {
  if (error == vault::CryptoError::Decryption) return "wrong password";
  return std::string(vault::crypto_error_text(error));
}

ipc::Outcome note_is_protected(const std::string& path) {
  return ipc::Json(vault::is_protected_note(core::read_file_head(path, kProtectedHeadBytes)));
}

ipc::Outcome note_protect(AppState& state, const std::string& path, const std::string& password) {
  auto text = base::read_text_file(path);
  if (!text) return failure(text.error());
  if (vault::is_protected_note(*text)) return failure("note is already password-protected");
  auto sealed = vault::protect_note(*text, password);
  if (!sealed) return failure(vault::crypto_error_text(sealed.error()));
  if (auto written = atomic_write(path, sealed->text); !written) return failure(written.error());
  auto notes = state.protected_notes.lock();
  if (!notes) return failure(kProtectedPoisoned);
  (*notes)->insert_or_assign(path, std::move(sealed->key));
  return null_reply();
}

ipc::Outcome note_unlock(AppState& state, const std::string& path, const std::string& password) {
  auto text = base::read_text_file(path);
  if (!text) return failure(text.error());
  auto opened = vault::open_protected_note(*text, password);
  if (!opened) return failure(password_error_text(opened.error()));
  auto notes = state.protected_notes.lock();
  if (!notes) return failure(kProtectedPoisoned);
  (*notes)->insert_or_assign(path, std::move(opened->key));
  return ipc::Json(std::move(opened->text));
}

ipc::Outcome note_save(AppState& state, const std::string& path, const std::string& content) {
  auto notes = state.protected_notes.lock();
  if (!notes) return failure(kProtectedPoisoned);
  const auto entry = (*notes)->find(path);
  if (entry == (*notes)->end()) return failure("note is not unlocked");
  auto envelope = vault::reseal_protected_note(entry->second, content);
  if (!envelope) return failure(vault::crypto_error_text(envelope.error()));
  if (auto written = atomic_write(path, *envelope); !written) return failure(written.error());
  return null_reply();
}

ipc::Outcome note_lock(AppState& state, const std::string& path) {
  if (auto notes = state.protected_notes.lock()) (*notes)->erase(path);
  return null_reply();
}

ipc::Outcome note_remove_protection(AppState& state, const std::string& path, const std::string& password) {
  auto text = base::read_text_file(path);
  if (!text) return failure(text.error());
  auto opened = vault::open_protected_note(*text, password);
  if (!opened) return failure(password_error_text(opened.error()));
  if (auto written = atomic_write(path, opened->text); !written) return failure(written.error());
  auto notes = state.protected_notes.lock();
  if (!notes) return failure(kProtectedPoisoned);
  (*notes)->erase(path);
  return null_reply();
}

void bind_protected_commands(ipc::CommandTable& table) {
  table.bind("note_is_protected", [](ipc::Args& a, ipc::CommandContext&) { return note_is_protected(a.text("path")); });
  table.bind("note_protect", [](ipc::Args& a, ipc::CommandContext& ctx) {
    return note_protect(ctx.state, a.text("path"), a.text("password"));
  });
  table.bind("note_unlock", [](ipc::Args& a, ipc::CommandContext& ctx) {
    return note_unlock(ctx.state, a.text("path"), a.text("password"));
  });
  table.bind("note_save", [](ipc::Args& a, ipc::CommandContext& ctx) {
    return note_save(ctx.state, a.text("path"), a.text("content"));
  });
  table.bind("note_lock", [](ipc::Args& a, ipc::CommandContext& ctx) { return note_lock(ctx.state, a.text("path")); });
  table.bind("note_remove_protection", [](ipc::Args& a, ipc::CommandContext& ctx) {
    return note_remove_protection(ctx.state, a.text("path"), a.text("password"));
  });
}

}  // namespace quorin::desktop
