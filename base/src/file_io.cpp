#include "quorin/base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quorin/base/os_error.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::base {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  int get() const { return fd_; }
  int release() { int f = fd_; fd_ = -1; return f; }

 private:
  int fd_;
};

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, std::string> sync_dir_of(const std::string& path) {
  std::string dir = parent_path(path);
  if (dir.empty()) dir = ".";
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  if (::fsync(fd.get()) != 0) return std::unexpected(last_os_error());
  return {};
}

}  // namespace

std::expected<void, std::string> check_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(std::string(kNulInPathText));
  return {};
}

std::expected<std::string, std::string> read_file(const std::string& path) {
  if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_os_error());
  std::string out;
  if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<std::string, std::string> read_text_file(const std::string& path) {
  auto bytes = read_file(path);
  if (bytes && !is_valid_utf8(*bytes)) return std::unexpected(std::string(kInvalidUtf8Text));
  return bytes;
}

std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& tmp_path,
                                                   std::string_view data, const AtomicWriteOptions& opts) {
  if (auto ok = check_path(path); !ok) return ok;
  if (auto ok = check_path(tmp_path); !ok) return ok;
  if (opts.create_parent_dirs) {
    const std::string dir = parent_path(path);
    if (!dir.empty()) {
      if (auto ok = create_dirs(dir); !ok) return ok;
    }
  }
  Fd fd(::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, opts.mode));
  if (fd.get() < 0) return std::unexpected(last_os_error());
  auto fail = [&](std::string err) -> std::expected<void, std::string> {
    ::close(fd.release());
    ::unlink(tmp_path.c_str());
    return std::unexpected(std::move(err));
  };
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
