#include "commands/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "quorin/base/file_io.hpp"
#include "quorin/base/os_error.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::desktop {
namespace {

// Byte i of a pass is (167 × i + pass) mod 256; the pattern repeats every 256 bytes, so one block
// of whole periods serves the whole file.
constexpr std::size_t kPatternBlock = 256 * 256;

std::array<unsigned char, kPatternBlock> pattern_block(unsigned pass) {
  std::array<unsigned char, kPatternBlock> block{};
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>((167 * i + pass) % 256);
  return block;
}

// Errors end the pass quietly: the caller deletes or replaces the file either way.
void write_pass(int fd, std::uint64_t length, unsigned pass) {
  static const std::array<std::array<unsigned char, kPatternBlock>, 2> blocks = {pattern_block(0), pattern_block(1)};
  const auto& block = blocks[pass];
  std::uint64_t done = 0;
  while (done < length) {
    // Start inside the block at the file offset's place in the 256-byte period.
    const std::size_t phase = static_cast<std::size_t>(done % 256);
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kPatternBlock - phase));
    const ssize_t n = ::pwrite(fd, block.data() + phase, chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::uint64_t>(n);
  }
  ::fdatasync(fd);
}

// The two overwrite passes over a regular file, in place: no truncation, no link followed, each
// pass flushed before the next.
void overwrite_in_place(const std::string& path) {
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // The file checked above, not one swapped in since.
  struct stat opened {};
  if (::fstat(fd, &opened) == 0 && opened.st_dev == before.st_dev && opened.st_ino == before.st_ino) {
    const auto length = static_cast<std::uint64_t>(before.st_size);
    write_pass(fd, length, 0);
    write_pass(fd, length, 1);
  }
  ::close(fd);
}

}  // namespace

std::string temporary_path(std::string_view target, std::string_view suffix) {
  const std::size_t slash = target.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = target.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > name_start;
  std::string out(has_extension ? target.substr(0, dot) : target);
  out += '.';
  out += suffix;
  return out;
}

std::string too_large_text(std::string_view what, std::uint64_t size, std::uint64_t limit) {
  const auto grouped = [](std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
  };
  return std::string(what) + ": " + grouped(size) + " bytes, more than the limit of " + grouped(limit) + " bytes";
}

std::expected<std::string, std::string> read_whole_file(const std::string& path, std::uint64_t limit) {
  auto file = base::open_regular_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  if (file->size() > limit) return std::unexpected(too_large_text(kFileTooLarge, file->size(), limit));
  return base::read_opened(*file);
}

std::expected<std::string, std::string> read_whole_text_file(const std::string& path) {
  auto text = read_whole_file(path);
  if (text && !base::is_valid_utf8(*text)) return std::unexpected(std::string(base::kInvalidUtf8Text));
  return text;
}

std::expected<void, std::string> write_whole_file(const std::string& path, std::string_view bytes,
                                                  std::string_view suffix, MissingFolders folders) {
  if (path.empty() || path.ends_with('/')) return std::unexpected(base::os_error_text(path.empty() ? ENOENT : EISDIR));
  base::AtomicWriteOptions options;
  options.create_parent_dirs = folders == MissingFolders::Create;
  return base::write_file_atomic(path, temporary_path(path, suffix), bytes, options);
}

std::expected<void, std::string> atomic_write(const std::string& path, std::string_view bytes) {
  return write_whole_file(path, bytes, kTempSuffix, MissingFolders::Create);
}

std::expected<void, std::string> shred_file(const std::string& path) {
  if (auto ok = base::check_path(path); !ok) return ok;
  overwrite_in_place(path);
  if (::unlink(path.c_str()) != 0) return std::unexpected(base::last_os_error());
  return {};
}

std::expected<void, std::string> encrypt_at_rest(const std::string& path, std::string_view contents) {
  if (auto ok = base::check_path(path); !ok) return ok;
  overwrite_in_place(path);
  return write_whole_file(path, contents, kTempSuffix, MissingFolders::Fail);
}

namespace {

ipc::Outcome null_or_error(std::expected<void, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return ipc::Json(nullptr);
}

// As atomic_write, but only while no file of that name exists: the finished temporary sibling is
// linked in under the name, so an existing file is never replaced ("File exists (os error 17)").
std::expected<void, std::string> write_new_file(const std::string& path, std::string_view bytes) {
  if (path.empty() || path.ends_with('/')) return std::unexpected(base::os_error_text(path.empty() ? ENOENT : EISDIR));
  const std::string staged = temporary_path(path, kTempSuffix);
  if (auto ok = write_whole_file(staged, bytes, kTempSuffix, MissingFolders::Create); !ok) return ok;
  // link() refuses a taken name, also one taken after any earlier look at the folder.
  const bool linked = ::link(staged.c_str(), path.c_str()) == 0;
  const int error = errno;
  ::unlink(staged.c_str());
  if (!linked) return std::unexpected(base::os_error_text(error));
  return {};
}

std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

void bind_file_commands(ipc::CommandTable& table) {
  table.bind("write_file", [](ipc::Args& args, ipc::CommandContext&) {
    const std::string path = args.text("path");
    const std::string_view contents = args.text_view("contents");
    if (args.optional_flag("createNew").value_or(false)) return null_or_error(write_new_file(path, contents));
    return null_or_error(atomic_write(path, contents));
  });
  table.bind("write_bytes", [](ipc::Args& args, ipc::CommandContext&) {
    return null_or_error(atomic_write(args.text("path"), as_chars(args.bytes("bytes"))));
  });
  table.bind("read_file_bytes", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto bytes = read_whole_file(args.text("path"));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return ipc::Bytes{std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
  });
  table.bind("shred_file", [](ipc::Args& args, ipc::CommandContext&) {
    return null_or_error(shred_file(args.text("path")));
  });
  table.bind("encrypt_at_rest", [](ipc::Args& args, ipc::CommandContext&) {
    return null_or_error(encrypt_at_rest(args.text("path"), args.text_view("contents")));
  });
}

}  // namespace quorin::desktop
