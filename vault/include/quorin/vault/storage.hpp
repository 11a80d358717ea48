#pragma once
// Where a vault keeps its files, the sealed container of every note and asset, reading and writing
// them, the crash-safe file replacement and the audit log.
//
// Under a root R:  R/.quorin/vault.json          manifest
//                  R/.quorin/vault/<token>.enc   one note
//                  R/.quorin/vault/assets/<token>.enc  one asset
//                  R/.quorin/audit.jsonl         audit log
#include <optional>
#include <string>
#include <string_view>

#include "quorin/vault/error.hpp"
#include "quorin/vault/handles.hpp"

namespace quorin::vault {

inline constexpr std::string_view kContainerMagic = "QORNVLT1";
inline constexpr unsigned kDirMode = 0700;
inline constexpr unsigned kFileMode = 0600;

// Joins with one "/" (the root is used as given, never made absolute).
std::string join_path(std::string_view dir, std::string_view name);
std::string quorin_dir(std::string_view root);
std::string manifest_path(std::string_view root);
std::string notes_dir(std::string_view root);
std::string assets_dir(std::string_view root);
std::string audit_log_path(std::string_view root);

struct FileRef {
  std::string token;  // 64 lowercase hex digits; also the associated data of the file's seal
  std::string path;
};
FileRef note_file_path(const VaultHandle& handle, std::string_view rel);
FileRef asset_file_path(const VaultHandle& handle, std::string_view name);

struct ContainerBytes {
  std::string name;     // stored name, raw bytes
  std::string content;  // raw bytes
};
// Opens the bytes of one note or asset file.
VaultResult<ContainerBytes> open_container(const Key32& data_key, std::string_view token, std::string_view file);
VaultResult<std::string> seal_container(const Key32& data_key, std::string_view token, std::string_view name,
                                        std::string_view content);

struct VaultFile {
  std::string name;     // UTF-8, invalid sequences replaced
  std::string content;  // UTF-8, invalid sequences replaced
};
VaultResult<VaultFile> read_vault_file(const VaultHandle& handle, const std::string& path, std::string_view token);

VaultResult<std::string> read_note(const VaultHandle& handle, std::string_view rel);
VaultResult<void> write_note(const VaultHandle& handle, std::string_view rel, std::string_view text);
VaultResult<std::string> read_asset(const VaultHandle& handle, std::string_view name);  // raw bytes
VaultResult<void> write_asset(const VaultHandle& handle, std::string_view name, std::string_view bytes);
bool asset_present(const VaultHandle& handle, std::string_view name);

// The sibling a replacement goes through: the file's extension replaced by "quorin-tmp".
std::string temp_sibling(std::string_view path);
// Writes the temporary sibling (mode 0600), flushes it, renames it over path and flushes the folder,
// so a crash leaves either the old or the new file. Creates missing folders with mode 0700.
VaultResult<void> write_atomic(const std::string& path, std::string_view bytes);
VaultResult<void> create_vault_dir(const std::string& path);

// Appends {"ts":…,"action":…,"token":…} to the audit log; token "-" when none is given. The log is
// handled as bytes, so a damaged log never blocks an operation and keeps its lines.
VaultResult<void> append_audit(std::string_view root, std::string_view action,
                               std::optional<std::string_view> token = std::nullopt);

std::string json_quote(std::string_view text);
// Shortest decimal text that reads back to the same double, without exponent.
std::string format_json_seconds(double seconds);
// Seconds since the Unix epoch with the nanoseconds as fraction; 0 before 1970.
double unix_seconds_now();

}  // namespace quorin::vault
