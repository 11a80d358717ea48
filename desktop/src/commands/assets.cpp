/*
 * Stores an attachment for a note and answers its path relative to the note's folder, or reads a
 * stored file back as a data URI. A note path starting with "vault:" sends the bytes into the
 * vault held in the application state; other paths send them to a disk folder next to the note.
 * Both routes take the same cleaned base name, walk the same numbered candidates until one is
 * free, and return a bare name that save_asset prefixes. Importing reads the source file whole and
 * then joins that same path.
 */
#include "commands/assets.hpp"


#include <algorithm>
#include <cstdint>
#include <utility>

#include "commands/assets_store.hpp"
#include "commands/files.hpp"
#include "commands/vault_commands.hpp"
#include "quorin/base/file_io.hpp"
#include "quorin/base/os_error.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/notes.hpp"
#include "quorin/vault/storage.hpp"

namespace quorin::desktop {
namespace {

constexpr std::string_view kVaultNotePrefix = "vault:";
constexpr std::string_view kAssetsFolder = "assets";

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::string_view after_last_separator(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Cuts both ends in one step. The early return matters: for a name made only of these characters,
// such as "-.-", there is no first position to count from.
std::string_view trim_dots_and_hyphens(std::string_view name) {
  const std::size_t first = name.find_first_not_of("-.");
  if (first == std::string_view::npos) return {};
  return name.substr(first, name.find_last_not_of("-.") - first + 1);
}

// The folder holding a note: the path without its last component. None for "" and "/".
std::optional<std::string> note_folder(std::string_view note_path) {
  // Traced: "a/b.md" gives "a", "a//b.md" also gives "a" once the spare slash is dropped, and
  // "/b.md" gives "/".
  std::string_view path = note_path;
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  const std::size_t slash = path.rfind('/');
  // A bare "b.md" has the empty folder, which join_path turns into the relative path "assets"
  // rather than "/assets".
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.ends_with('/')) parent.remove_suffix(1);
  return std::string(parent.empty() ? "/" : parent);
}

std::expected<std::string, std::string> save_beside_note(std::string_view note_path, const std::string& base_name,
                                                         std::string_view bytes) {
  const auto folder = note_folder(note_path);
  if (!folder) return failure("note has no parent directory");
  const std::string assets = join_path(*folder, kAssetsFolder);
  if (auto made = base::create_dirs(assets); !made) return std::unexpected(made.error());
  // There is no separate look for a free name: the attempt to create the file is itself the test,
  // and only Exists moves on to the next number. Another error, such as a missing permission, ends
  // the loop at once, or it would repeat for every number.
  for (std::size_t n = 0;; ++n) {
    std::string candidate = asset_candidate(base_name, n);
    // Exclusive creation: a file that appears under the chosen name, or a link planted there, is
    // never overwritten; the next name is taken instead.
    auto made = create_new_file(join_path(assets, candidate), bytes);
    if (!made) return std::unexpected(std::move(made.error()));
    if (*made == NewFile::Created) return candidate;
  }
}

// The vault folder of the note's assets: the parent of its vault-relative path with "/" after it.
std::string vault_asset_prefix(std::string_view rel) {
  const std::size_t cut = rel.find_last_of("/\\");
  // A note at the top of the vault has no folder, so its assets go straight under "assets/".
  // "work\a.md" gives "work/", since asset names inside the vault are built with "/" alone.
  if (cut == std::string_view::npos || cut == 0) return {};
  std::string prefix(rel.substr(0, cut));
  for (char& c : prefix) {
    if (c == '\\') c = '/';
  }
  return prefix + "/";
}

// Picks a free name first and writes afterwards, taking the lock anew for each step. It returns
// only the chosen name, without the vault folder.
std::expected<std::string, std::string> save_in_vault(AppState& state, std::string_view rel, const std::string& base_name,
                                                      std::string_view bytes) {
  const std::string folder = vault_asset_prefix(rel) + std::string(kAssetsFolder) + "/";
  std::string chosen;
  // The lock is held for one presence check at a time, never across the whole search.
  for (std::size_t n = 0;; ++n) {
    chosen = asset_candidate(base_name, n);
    auto held = state.vault.lock();
    // An unusable lock or a locked vault also ends the search; otherwise the loop could never find
    // out that a name is free. The name chosen then does not matter, because the checks below
    // report the error.
    if (!held || !**held || !vault::asset_present(***held, folder + chosen)) break;
  }
  // The vault may have been locked since the last presence check, so its state is tested again
  // under the lock that also covers the write.
  auto held = state.vault.lock();
  if (!held) return failure(kVaultPoisoned);
  if (!**held) return failure(kVaultLocked);
  if (auto written = vault::write_asset(***held, folder + chosen, bytes); !written) {
    return std::unexpected(vault::vault_error_text(written.error()));
  }
  return chosen;
}

// The last component of a path as Rust-like path rules see it: none for "", "/" or a final "..".
std::optional<std::string_view> last_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // An import whose path yields no name here falls back to "asset" in import_asset.
  if (name.empty() || name == "..") return std::nullopt;
  if (name == ".") return std::nullopt;
  return name;
}

}  // namespace

// Walks the name one decoded character at a time and copies the original bytes of those it keeps,
// so accented and non-Latin letters survive. A space or a slash becomes a hyphen: "my cat.png"
// gives "my-cat.png".
std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const base::Decoded d = base::decode_utf8(name, i);
    // Undecodable bytes arrive as the replacement character and must not be copied, or the stored
    // name would not be valid UTF-8.
    if (d.cp == U'-' || d.cp == U'.' || d.cp == U'_' || (d.cp != base::kReplacementChar && base::is_alphanumeric(d.cp))) {
      out.append(name.substr(i, d.len));
    } else {
      out.push_back('-');
    }
    i += d.len;
  }
  return out;
}

// The order counts: the folders are cut off before sanitizing, which would turn their separators
// into hyphens and so merge them into the name. "C:\pics\my cat.png" ends as "my-cat.png", and
// "..." ends as "asset". Trimming the dots also means the result never starts as a hidden file.
std::string asset_base_name(std::string_view proposed) {
  const std::string sanitized = sanitize_file_name(after_last_separator(proposed));
  const std::string_view trimmed = trim_dots_and_hyphens(sanitized);
  return trimmed.empty() ? std::string("asset") : std::string(trimmed);
}

std::string asset_candidate(std::string_view base_name, std::size_t n) {
  if (n == 0) return std::string(base_name);
  // Only the last dot splits the name: "photo.png" with n = 2 gives "photo-2.png", "a.tar.gz" with
  // n = 1 gives "a.tar-1.gz", and "scan" with n = 1 gives "scan-1".
  const std::size_t dot = base_name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? base_name : base_name.substr(0, dot);
  std::string out(stem);
  out += '-';
  out += std::to_string(n);
  // A dot with nothing after it is dropped, so "scan." becomes "scan-1" and not "scan-1.".
  if (dot != std::string_view::npos && dot + 1 < base_name.size()) {
    out += '.';
    out += base_name.substr(dot + 1);
  }
  return out;
}

std::expected<std::string, std::string> save_asset(AppState& state, std::string_view note_path, std::string_view name,
                                                   std::string_view bytes) {
  const std::string base_name = asset_base_name(name);
  // The prefix is removed here, so save_in_vault sees a path relative to the vault.
  auto chosen = note_path.starts_with(kVaultNotePrefix)
                    ? save_in_vault(state, note_path.substr(kVaultNotePrefix.size()), base_name, bytes)
                    : save_beside_note(note_path, base_name, bytes);
  if (!chosen) return chosen;
  return std::string(kAssetsFolder) + "/" + *chosen;
}

std::expected<std::string, std::string> import_asset(AppState& state, std::string_view note_path,
                                                     const std::string& src_path) {
  const auto component = last_component(src_path);
  // Names on disk may be any bytes; one that is not valid UTF-8 is replaced as a whole instead of
  // being cleaned character by character.
  const std::string name = component && base::is_valid_utf8(*component) ? std::string(*component) : "asset";
  auto bytes = base::read_file(src_path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return save_asset(state, note_path, name, *bytes);
}

std::expected<std::string, std::string> asset_data_uri(const std::string& base_dir, std::string_view rel) {
  const std::string path = join_path(base_dir, rel);
  if (auto ok = base::check_path(path); !ok) return std::unexpected(ok.error());
  auto file = base::open_regular_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  // The size comes from the file already opened, and the same open file is read below, so the
  // check and the read concern one file even if the path is replaced in between.
  if (file->size() > kDataUriLimit) return std::unexpected(too_large_text(kAssetTooLarge, file->size(), kDataUriLimit));
  auto bytes = base::read_opened(*file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  // The type is chosen from the name's extension alone; the bytes are not inspected.
  return data_uri(core::file_extension(name), *bytes);
}

void bind_asset_commands(ipc::CommandTable& table) {
  // Captures nothing, so each handler can hold its own copy.
  const auto reply = [](std::expected<std::string, std::string> r) -> ipc::Outcome {
    if (!r) return std::unexpected(std::move(r.error()));
    return ipc::Json(std::move(*r));
  };
  table.bind("save_asset", [reply](ipc::Args& args, ipc::CommandContext& ctx) {
    const auto& bytes = args.bytes("bytes");
    return reply(save_asset(ctx.state, args.text("notePath"), args.text("name"),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  });
  table.bind("import_asset", [reply](ipc::Args& args, ipc::CommandContext& ctx) {
    return reply(import_asset(ctx.state, args.text("notePath"), args.text("srcPath")));
  });
  table.bind("asset_data_uri", [reply](ipc::Args& args, ipc::CommandContext&) {
    return reply(asset_data_uri(args.text("baseDir"), args.text("rel")));
  });
}

}  // namespace quorin::desktop
