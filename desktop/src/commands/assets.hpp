#pragma once
// Images and other attachments of a note: stored beside a plain note in its "assets" folder, or
// sealed inside the unlocked vault for a "vault:" note, and read back as data URIs for the preview.
// The MIME table, the data URI form and the inline size limit are shared with the vault's own
// asset command (commands/vault_commands.hpp).
#include <expected>
#include <string>
#include <string_view>

#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

// Every character that is not a letter or digit of any script, "-", "." or "_" becomes one "-".
std::string sanitize_file_name(std::string_view name);

// The stored name for a proposed one: the last path component, sanitized, with "-" and "." trimmed
// from both ends ("asset" when nothing is left).
std::string asset_base_name(std::string_view proposed);

// The n-th name to try for base_name: 0 is the name itself, then stem-1.ext, stem-2.ext, …
std::string asset_candidate(std::string_view base_name, std::size_t n);

// Stores bytes under a free name and answers "assets/<name>", relative to the note's folder.
std::expected<std::string, std::string> save_asset(AppState& state, std::string_view note_path, std::string_view name,
                                                   std::string_view bytes);

// save_asset of a copy of the file at src_path.
std::expected<std::string, std::string> import_asset(AppState& state, std::string_view note_path,
                                                     const std::string& src_path);

// The file at base_dir joined with rel as a data URI; larger files than the inline limit fail
// before they are read.
std::expected<std::string, std::string> asset_data_uri(const std::string& base_dir, std::string_view rel);

// save_asset, import_asset, asset_data_uri.
void bind_asset_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
