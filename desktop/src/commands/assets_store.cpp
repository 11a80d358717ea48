/*
 * Creates files exclusively and joins paths for the asset and daily note commands, using the POSIX
 * calls directly.
 */
#include "commands/assets_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "quorin/base/file_io.hpp"
#include "quorin/base/os_error.hpp"

namespace quorin::desktop {

std::expected<NewFile, std::string> create_new_file(const std::string& path, std::string_view bytes) {
  if (auto ok = base::check_path(path); !ok) return std::unexpected(ok.error());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    // A taken name is an answer and not an error, so callers can try another name or keep what is
    // there.
    if (errno == EEXIST) return NewFile::Exists;
    return std::unexpected(base::last_os_error());
  }
  auto written = base::write_all(fd, bytes);
  // close can report a failure the writes did not show; an earlier write error is kept as the
  // first cause.
  if (::close(fd) != 0 && written) written = std::unexpected(base::last_os_error());
  if (!written) {
    ::unlink(path.c_str());
    return std::unexpected(std::move(written.error()));
  }
  return NewFile::Created;
}

std::string join_path(std::string_view base, std::string_view rel) {
  // Without the empty-base case, "" and "assets" would join to "/assets", at the root.
  if (rel.starts_with('/') || base.empty()) return std::string(rel);
  std::string out(base);
  if (!out.ends_with('/')) out.push_back('/');
  out += rel;
  return out;
}

}  // namespace quorin::desktop
