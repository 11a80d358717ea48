#pragma once
// Whole files by path: the file commands, and the one way the command layer replaces a file (a
// temporary sibling, flushed, then renamed over the target) that the other command groups use too.
// Every error is the text the page shows: "<system message> (os error N)" for the operating
// system's failures.
#include <cstdint>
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

// The largest file a command hands to the page whole (64 MiB). The page holds it as one string or
// byte array, and a text holding NUL or other control characters travels in the reply's JSON, six
// characters for each such byte: at this size that is at most 384 Mi characters, within the longest
// string Chromium's engine makes (2^29 - 24; WebKit's allows 2^31 - 1); the test bridge, too,
// takes requests of at most this size, so a note any longer could not be saved through it.
inline constexpr std::uint64_t kWholeFileLimit = std::uint64_t{64} << 20;
inline constexpr std::string_view kFileTooLarge = "file too large to open";

// "<what>: <size> bytes, more than the limit of <limit> bytes", the numbers with thousands
// separators.
std::string too_large_text(std::string_view what, std::uint64_t size, std::uint64_t limit);

// The whole file, refused with too_large_text(kFileTooLarge, ...) before any byte is read when it
// is larger than `limit`.
std::expected<std::string, std::string> read_whole_file(const std::string& path, std::uint64_t limit = kWholeFileLimit);
// As read_whole_file, failing with base::kInvalidUtf8Text when the content is not UTF-8.
std::expected<std::string, std::string> read_whole_text_file(const std::string& path);

// write_file, write_bytes, read_file_bytes, shred_file, encrypt_at_rest.
void bind_file_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
