#pragma once
// Whole files by path: the file commands, and the one way the command layer replaces a file (a
// temporary sibling, flushed, then renamed over the target) that the other command groups use too.
// Every error is the text the page shows: "<system message> (os error N)" for the operating
// system's failures.
#include <expected>
#include <string>
#include <string_view>

#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

inline constexpr std::string_view kTempSuffix = "quorin.tmp";
inline constexpr std::string_view kDocumentTempSuffix = "md.tmp";  // save_document only

// The target with its file name's extension replaced by the suffix ("a.md" → "a.quorin.tmp",
// "a.tar.gz" → "a.tar.quorin.tmp"); a name without an extension, or whose only dot is its first
// character, gets the suffix appended ("README" → "README.quorin.tmp").
std::string temporary_path(std::string_view target, std::string_view suffix);

enum class MissingFolders { Fail, Create };

// Writes bytes to the temporary sibling, flushes it to stable storage and renames it over the
// target, so a reader or a crash sees the old contents or the new, never a mix. The target is
// untouched on failure and the temporary file does not stay behind.
std::expected<void, std::string> write_whole_file(const std::string& path, std::string_view bytes,
                                                  std::string_view suffix, MissingFolders folders);

// write_whole_file with folder creation and the "quorin.tmp" sibling.
std::expected<void, std::string> atomic_write(const std::string& path, std::string_view bytes);

// Overwrites a regular file in place with two patterns, then deletes it; a symbolic link is
// deleted without touching what it points to. Only the deletion's failure is reported.
std::expected<void, std::string> shred_file(const std::string& path);

// Overwrites the existing file in place as shred_file does, then stores contents through the
// temporary sibling (folders are not created).
std::expected<void, std::string> encrypt_at_rest(const std::string& path, std::string_view contents);

// write_file, write_bytes, read_file_bytes, shred_file, encrypt_at_rest.
void bind_file_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
