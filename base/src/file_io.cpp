#include "quorin/base/file_io.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "quorin/base/os_error.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::base {
namespace {

std::expected<void, std::string> sync_dir_of(const std::string& path) {
  std::string dir = parent_path(path);
  if (dir.empty()) dir = ".";
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  if (::fsync(fd.get()) != 0) return std::unexpected(last_os_error());
  return {};
}

std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::size_t name_limit_of(const std::string& dir) {
  const long limit = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// The temporary name to write through: the one asked for, or, when that is longer than the folder
// allows (a target whose own name is close to the limit), a short name in the same folder made
// from the target's name, so one target always reuses one temporary name.
std::string fitted_temporary(const std::string& path, const std::string& tmp_path) {
  const std::string_view tmp_name = file_name_of(tmp_path);
  const std::string dir = parent_path(tmp_path);
  if (tmp_name.size() <= file_name_of(path).size() || tmp_name.size() <= name_limit_of(dir)) return tmp_path;
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : file_name_of(path)) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  char short_name[32];
  std::snprintf(short_name, sizeof short_name, ".quorin-%016llx.tmp", static_cast<unsigned long long>(hash));
  return dir.empty() ? std::string(short_name) : (dir == "/" ? dir : dir + "/") + short_name;
}

// Removes whatever entry holds the temporary name (the entry itself, never what a link points
// to), so that the exclusive create below can succeed.
std::expected<void, std::string> clear_temporary(const std::string& tmp_path) {
  if (::unlink(tmp_path.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_os_error());
  return {};
}

// The permission bits a replacement takes: those of the file it replaces, when there is one.
std::optional<mode_t> mode_to_keep(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInPathText));
  return {};
}

std::expected<ReadableFile, std::string> open_regular_file(const std::string& path) {
  if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
  ReadableFile file;
  file.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.fd.get() < 0) return std::unexpected(last_os_error());
  if (::fstat(file.fd.get(), &file.status) != 0) return std::unexpected(last_os_error());
  if (S_ISDIR(file.status.st_mode)) return std::unexpected(os_error_text(EISDIR));
  if (!S_ISREG(file.status.st_mode)) return std::unexpected(std::string(kNotRegularFileText));
  return file;
}

bool first_byte_cached(const ReadableFile& file) {
  char byte;
  iovec one{&byte, 1};
  return ::preadv2(file.fd.get(), &one, 1, 0, RWF_NOWAIT) >= 0 || errno != EAGAIN;
}

void start_reading_ahead(const ReadableFile& file) { ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_WILLNEED); }

namespace {

// Reads from offset 0 until `room` is full or the file ends; the bytes read, or errno in `error`.
std::size_t pread_all(int fd, char* data, std::size_t room, int& error) {
  std::size_t got = 0;
  while (got < room) {
    const ssize_t n = ::pread(fd, data + got, room - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return 0;
    }
    if (n == 0) break;  // shrank since it was measured
    got += static_cast<std::size_t>(n);
  }
  return got;
}

}  // namespace

std::expected<std::string, std::string> read_opened(const ReadableFile& file, std::size_t limit) {
  std::string out;
  int error = 0;
  const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), limit));
  // Read into as it is, not zeroed first: for a file of megabytes that was a second pass over
  // memory the read fills anyway. `room` itself is read, not the operation's argument: this
  // library passes the room it made there, which can be more.
  out.resize_and_overwrite(room, [&](char* data, std::size_t) { return pread_all(file.fd.get(), data, room, error); });
  if (error != 0) return std::unexpected(os_error_text(error));
  return out;
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_opened(*file);
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto bytes = read_file(path);
  if (bytes && !is_valid_utf8(*bytes)) return std::unexpected(std::string(kInvalidUtf8Text));
  return bytes;
}

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (n == 0) return std::unexpected(std::string(kWriteZeroText));
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& asked_tmp_path,
                                                   std::string_view data, const AtomicWriteOptions& opts) {
  if (auto ok = check_path(path); !ok) return ok;
  if (auto ok = check_path(asked_tmp_path); !ok) return ok;
  if (opts.create_parent_dirs) {
    const std::string dir = parent_path(path);
    if (!dir.empty()) {
      if (auto ok = create_dirs(dir); !ok) return ok;
    }
  }
  const std::string tmp_path = fitted_temporary(path, asked_tmp_path);
  if (auto ok = clear_temporary(tmp_path); !ok) return ok;
  UniqueFd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, opts.mode));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  auto fail = [&](std::string err) -> std::expected<void, std::string> {
    ::close(fd.release());
    ::unlink(tmp_path.c_str());
    return std::unexpected(std::move(err));
  };
  if (const auto keep = mode_to_keep(path); keep && ::fchmod(fd.get(), *keep) != 0) return fail(last_os_error());
  if (auto ok = write_all(fd.get(), data); !ok) return fail(ok.error());
  if (::fsync(fd.get()) != 0) return fail(last_os_error());
  if (::close(fd.release()) != 0) {
    const std::string err = last_os_error();
    ::unlink(tmp_path.c_str());
    return std::unexpected(err);
  }
  if (::rename(tmp_path.c_str(), path.c_str()) != 0) {
    const std::string err = last_os_error();
    ::unlink(tmp_path.c_str());
    return std::unexpected(err);
  }
  if (opts.sync_directory) return sync_dir_of(path);
  return {};
}

std::expected<void, std::string> create_dirs(const std::string& path, unsigned mode) {
  if (auto ok = check_path(path); !ok) return ok;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string prefix = path.substr(0, pos);
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return std::unexpected(last_os_error());
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(last_os_error());
  if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error_text(ENOTDIR));
  return {};
}

std::string parent_path(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

}  // namespace quorin::base
