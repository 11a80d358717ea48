/*
 * Connects the vault command names to the vault library and turns its results into JSON replies or
 * error texts. Commands that take a folder check that path first, and those that work on the open
 * vault's content go through a helper that holds the lock on the shared handle meanwhile.
 * Creating, unlocking, recovering and migrating build a handle without the lock and then swap it
 * into the shared slot, so a failed attempt leaves the earlier vault open. Automatic unlocking
 * differs: it drops another folder's vault before it looks for a remembered key.
 */
#include "commands/vault_commands.hpp"

#include <utility>

#include "commands/files.hpp"
#include "commands/listing.hpp"
#include "quorin/base/file_io.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/notes.hpp"
#include "quorin/vault/device.hpp"
#include "quorin/vault/listing.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/migration.hpp"
#include "quorin/vault/storage.hpp"

namespace quorin::desktop {
namespace {

using ipc::Json;
using ipc::Outcome;
using vault::VaultHandle;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }
std::unexpected<std::string> failure(const vault::VaultError& e) { return std::unexpected(vault::vault_error_text(e)); }

// Runs fn on the unlocked vault with the lock held throughout.
template <class Fn>
Outcome with_vault(AppState& state, Fn&& fn) {
  // Three layers are peeled here: the lock result, the guard and the optional, so the third star
  // reaches the handle. The reference given to fn is good only until fn returns, and fn must not
  // call a helper that locks this slot again.
  auto held = state.vault.lock();
  if (!held) return failure(kVaultPoisoned);
  if (!**held) return failure(kVaultLocked);
  return fn(***held);
}

// Runs fn for a folder path that names one: a path holding a NUL would be cut at it by the system
// and name another folder.
template <class Fn>
Outcome for_root(const std::string& root, Fn&& fn) {
  if (auto ok = base::check_path(root); !ok) return failure(ok.error());
  return fn();
}

// Replaces whatever vault was unlocked (its keys are wiped) by a freshly unlocked one.
std::expected<void, std::string> store_handle(AppState& state, VaultHandle handle) {
  auto held = state.vault.lock();
  if (!held) return failure(kVaultPoisoned);
  **held = std::move(handle);
  return {};
}

// For operations whose value the page has no use for: success becomes a JSON null and the value of
// type T is dropped.
template <class T>
Outcome unit_or_error(const vault::VaultResult<T>& r) {
  if (!r) return failure(r.error());
  return Json(nullptr);
}

Json list_entry_json(const vault::VaultListEntry& e) {
  Json o = Json::object();
  o["rel"] = e.rel;
  o["title"] = e.title;
  o["excerpt"] = e.excerpt;
  o["modified"] = e.modified;
  o["tags"] = e.tags;
  // The key is present even without a status, as null, so each entry has the same set of fields.
  o["status"] = e.status ? Json(*e.status) : Json(nullptr);
  o["pinned"] = e.pinned;
  return o;
}

// Replied in the folder search's record; a vault note has no file path of its own, so `path` is `rel`.
Json search_hit_json(const vault::VaultSearchHit& h) {
  return desktop::search_hit_json(SearchHit{.path = h.rel, .rel = h.rel, .title = h.title, .line = h.line, .preview = h.preview, .count = h.count});
}

// A lock that cannot be had counts as "not unlocked" here, so this command replies false where
// others give an error.
Outcome vault_status(AppState& state) {
  auto held = state.vault.lock();
  return Json(held && (*held)->has_value());
}

Outcome vault_lock(AppState& state) {
  // Resetting an empty slot does nothing, so locking twice in a row is harmless.
  if (auto held = state.vault.lock()) (*held)->reset();
  return Json(nullptr);
}

// The handle and the recovery code are separate members of one result, so the code can still be
// moved into the reply after the handle has gone to the shared slot.
Outcome vault_create(AppState& state, const std::string& root, const std::string& passphrase) {
  auto created = vault::create_vault(root, passphrase);
  if (!created) return failure(created.error());
  if (auto ok = store_handle(state, std::move(created->handle)); !ok) return std::unexpected(ok.error());
  return Json(std::move(created->recovery_code));
}

// Shared by unlocking with a passphrase and recovering with a code. open runs before the lock is
// taken, so other vault commands are not held up by it, and its error returns before the shared
// slot is touched.
template <class Open>
Outcome open_and_hold(AppState& state, Open&& open) {
  auto handle = open();
  if (!handle) return failure(handle.error());
  if (auto ok = store_handle(state, std::move(*handle)); !ok) return std::unexpected(ok.error());
  return Json(nullptr);
}

// Only the handle is moved out before the reply is built, so the flags and the recovery code read
// afterwards are still intact.
Outcome vault_migrate(AppState& state, const std::string& root, const std::string& passphrase) {
  auto outcome = vault::migrate_legacy_vault(root, passphrase);
  if (!outcome) return failure(outcome.error());
  if (auto ok = store_handle(state, std::move(outcome->handle)); !ok) return std::unexpected(ok.error());
  Json reply = Json::object();
  reply["migrated"] = outcome->migrated;
  reply["plaintextLeft"] = outcome->plaintext_left;
  reply["recoveryCode"] = std::move(outcome->recovery_code);
  return reply;
}

// A vault held for another folder is dropped first: answering true for it would list that
// folder's notes here and send this folder's saves and pasted images into it.
Outcome vault_auto_unlock(AppState& state, const std::string& root) {
  {
    // The block ends the lock before the device unlock below. store_handle takes the same lock
    // again, so holding it any longer would make this call wait for itself.
    auto held = state.vault.lock();
    if (!held) return failure(kVaultPoisoned);
    if (**held && (**held)->root == root) return Json(true);
    (*held)->reset();
  }
  auto found = vault::unlock_with_device(credential_store(state), root);
  if (!found) return failure(found.error());
  // An empty result is not an error: the page gets false and can ask for the passphrase. By now a
  // vault of another folder is already closed.
  if (!*found) return Json(false);
  if (auto ok = store_handle(state, std::move(**found)); !ok) return std::unexpected(ok.error());
  return Json(true);
}

Outcome vault_asset_data_uri(AppState& state, const std::string& rel) {
  std::string bytes;
  // The lambda carries the bytes out through a captured string and replies null only to signal
  // success. The lock is released when with_vault returns, so the size check and the base64
  // encoding below do not block other vault commands.
  if (auto read = with_vault(state, [&](const VaultHandle& h) -> Outcome {
        auto asset = vault::read_asset(h, rel);
        if (!asset) return failure(asset.error());
        bytes = std::move(*asset);
        return Json(nullptr);
      });
      !read) {
    return read;
  }
  // Exactly 26,214,400 bytes still pass and one more is refused. The limit counts raw bytes: at
  // the limit the base64 text is 34,952,536 characters long.
  if (bytes.size() > kDataUriLimit) return failure(too_large_text(kAssetTooLarge, bytes.size(), kDataUriLimit));
  // A vault asset's type comes from the text after the last dot, whatever stands before it:
  // "assets/.png" is a PNG image. A dot in a folder name leaves a text with "/", which no type has.
  const std::size_t dot = rel.rfind('.');
  // "assets/a.PNG" passes on "PNG", while "assets/a" has no dot and passes no extension. The view
  // points into rel, which outlives the call.
  return Json(data_uri(dot == std::string::npos ? std::nullopt : std::optional(std::string_view(rel).substr(dot + 1)), bytes));
}

}  // namespace

// Made on the first call and the same object afterwards, so what one command remembers in it can
// be found by a later command of the same process.
vault::MemoryCredentialStore& memory_credential_store() {
  static vault::MemoryCredentialStore store;
  return store;
}

// The secret service store is made only when first asked for, so a process set to the memory store
// never creates it. Both stores are function statics, which keeps the returned reference valid
// after the call.
vault::CredentialStore& credential_store(const AppState& state) {
  if (state.settings.credential_store == CredentialStoreKind::Memory) return memory_credential_store();
  static const std::unique_ptr<vault::CredentialStore> secret_service = vault::make_secret_service_store();
  return *secret_service;
}

// Expects the extension without its dot: "JPG" gives image/jpeg, but ".jpg" matches nothing and
// gets the default. The result points at a literal, so it stays valid after ext is gone.
std::string_view mime_for_extension(std::string_view extension) {
  const std::string ext = base::to_lower(extension);
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  if (ext == "avif") return "image/avif";
  return "application/octet-stream";
}

// A missing or invalid extension is turned into an empty one, which matches no type and so gets
// the default. The space reserved is the exact length: 10 bytes of PNG need 5 + 9 + 8 + 16 = 38
// characters.
std::string data_uri(std::optional<std::string_view> extension, std::string_view bytes) {
  const std::string_view mime = mime_for_extension(extension && base::is_valid_utf8(*extension) ? *extension : std::string_view());
  std::string uri;
  // One allocation for the whole text: it can carry a recording of many megabytes.
  uri.reserve(5 + mime.size() + 8 + (bytes.size() + 2) / 3 * 4);
  uri += "data:";
  uri += mime;
  uri += ";base64,";
  vault::base64_append(uri, vault::as_bytes(bytes));
  return uri;
}

// Each name must stand in the command table, because bind throws for an unknown one, and each key
// read from the arguments must be declared there for that command, because reading an undeclared
// one throws when the command runs. The inner lambdas capture by reference, which holds because
// they are called before the outer body returns.
void bind_vault_commands(ipc::CommandTable& table) {
  using ipc::Args;
  using ipc::CommandContext;
  table.bind("vault_exists", [](Args& a, CommandContext&) {
    return for_root(a.text("root"), [&]() -> Outcome { return Json(vault::vault_present(a.text("root"))); });
  });
  table.bind("vault_legacy_present", [](Args& a, CommandContext&) {
    return for_root(a.text("root"), [&]() -> Outcome { return Json(vault::legacy_vault_present(a.text("root"))); });
  });
  table.bind("vault_status", [](Args&, CommandContext& ctx) { return vault_status(ctx.state); });
  table.bind("vault_create", [](Args& a, CommandContext& ctx) {
    return for_root(a.text("root"), [&] { return vault_create(ctx.state, a.text("root"), a.text("passphrase")); });
  });
  table.bind("vault_unlock", [](Args& a, CommandContext& ctx) {
    return for_root(a.text("root"), [&] {
      return open_and_hold(ctx.state, [&] { return vault::unlock_vault(a.text("root"), a.text("passphrase")); });
    });
  });
  table.bind("vault_recover", [](Args& a, CommandContext& ctx) {
    return for_root(a.text("root"), [&] {
      return open_and_hold(ctx.state, [&] { return vault::recover_vault(a.text("root"), a.text("code")); });
    });
  });
  table.bind("vault_auto_unlock", [](Args& a, CommandContext& ctx) {
    return for_root(a.text("root"), [&] { return vault_auto_unlock(ctx.state, a.text("root")); });
  });
  table.bind("vault_migrate", [](Args& a, CommandContext& ctx) {
    return for_root(a.text("root"), [&] { return vault_migrate(ctx.state, a.text("root"), a.text("passphrase")); });
  });
  table.bind("vault_rotate", [](Args& a, CommandContext& ctx) {
    return with_vault(ctx.state, [&](const VaultHandle& h) { return unit_or_error(vault::rotate_passphrase(h, a.text("newPassphrase"))); });
  });
  table.bind("vault_remember", [](Args&, CommandContext& ctx) {
    // credential_store reads only the settings, which have no lock, so it can be called while the
    // vault's lock is held.
    return with_vault(ctx.state, [&](const VaultHandle& h) {
      return unit_or_error(vault::remember_device(credential_store(ctx.state), h));
    });
  });
  // Goes by folder, not by the open vault: it works while the vault is locked and does not close
  // one that is open.
  table.bind("vault_forget", [](Args& a, CommandContext& ctx) {
    return for_root(a.text("root"), [&] { return unit_or_error(vault::forget_device(credential_store(ctx.state), a.text("root"))); });
  });
  table.bind("vault_lock", [](Args&, CommandContext& ctx) { return vault_lock(ctx.state); });
  table.bind("vault_list", [](Args&, CommandContext& ctx) {
    return with_vault(ctx.state, [](const VaultHandle& h) -> Outcome {
      // One error fails the whole command, so the page does not get a partial list. A vault
      // without notes gives an empty array.
      auto entries = vault::list_vault_notes(h);
      if (!entries) return failure(entries.error());
      Json out = Json::array();
      for (const auto& e : *entries) out.push_back(list_entry_json(e));
      return out;
    });
  });
  table.bind("vault_load", [](Args& a, CommandContext& ctx) {
    return with_vault(ctx.state, [&](const VaultHandle& h) -> Outcome {
      auto text = vault::read_note(h, a.text("rel"));
      if (!text) return failure(text.error());
      return Json(std::move(*text));
    });
  });
  table.bind("vault_save", [](Args& a, CommandContext& ctx) {
    return with_vault(ctx.state, [&](const VaultHandle& h) {
      return unit_or_error(vault::write_note(h, a.text("rel"), a.text("content")));
    });
  });
  table.bind("vault_search", [](Args& a, CommandContext& ctx) {
    return with_vault(ctx.state, [&](const VaultHandle& h) -> Outcome {
      auto hits = vault::search_vault_notes(h, a.text("query"));
      if (!hits) return failure(hits.error());
      Json out = Json::array();
      for (const auto& hit : *hits) out.push_back(search_hit_json(hit));
      return out;
    });
  });
  table.bind("vault_delete", [](Args& a, CommandContext& ctx) {
    return with_vault(ctx.state, [&](const VaultHandle& h) { return unit_or_error(vault::shred_note(h, a.text("rel"))); });
  });
  table.bind("vault_asset_data_uri", [](Args& a, CommandContext& ctx) { return vault_asset_data_uri(ctx.state, a.text("rel")); });
}

}  // namespace quorin::desktop
