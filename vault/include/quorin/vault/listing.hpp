#pragma once
// Operations over all notes of an unlocked vault (listing and search) and secure deletion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/vault/error.hpp"
#include "quorin/vault/handles.hpp"

namespace quorin::vault {

struct VaultListEntry {
  std::string rel;  // the stored name
  std::string title;
  std::string excerpt;
  std::vector<std::string> tags;
  std::optional<std::string> status;
  double modified = 0;
  bool pinned = false;
};

struct VaultSearchHit {
  std::string rel;
  std::string title;
  std::string preview;
  std::uint64_t line = 0;
  std::uint64_t count = 0;
};

VaultResult<std::vector<VaultListEntry>> list_vault_notes(const VaultHandle& handle);
VaultResult<std::vector<VaultSearchHit>> search_vault_notes(const VaultHandle& handle, std::string_view query);
VaultResult<void> shred_note(const VaultHandle& handle, std::string_view rel);

struct TitleExcerptPair {
  std::string title;
  std::string excerpt;
};
TitleExcerptPair note_title_and_excerpt(std::string_view text, std::string_view stored_name);

// Byte i of pass 1 is (167 × i) mod 256, of pass 2 (167 × i + 1) mod 256.
std::string shred_pattern(std::size_t length, int pass);
// Overwrites a regular file in place with both passes, flushing each, without truncating it and
// without following a symbolic link; failures of the passes are ignored. Then deletes the path
// (a link itself, never its target); the error is the deletion's operating-system text.
std::expected<void, std::string> shred_file_in_place(const std::string& path);

}  // namespace quorin::vault
