/*
 * Makes, maps and addresses the shared memory of a lane, and keeps the writer's account of where
 * the next message goes. The two sides meet in the first word of the region: the reader stores the
 * sequence number it has taken, and the writer compares it with its own last one to learn whether
 * the area is free again.
 */
#include "webext/region.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quorin::desktop::webext {
namespace {

std::string system_error(const char* what) {
  // Read first, since building the string could change errno; callers likewise build the error
  // before they close the descriptor.
  const int code = errno;
  return std::string(what) + ": " + std::strerror(code) + " (os error " + std::to_string(code) + ")";
}

std::atomic_ref<std::uint64_t> taken_word(std::uint8_t* base) {
  return std::atomic_ref<std::uint64_t>(*reinterpret_cast<std::uint64_t*>(base));
}

}  // namespace

std::expected<Region, std::string> Region::create() {
  const int fd = memfd_create("quorin-lane", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(system_error("cannot make the lane's memory"));
  // The size is set before the seals, which forbid changing it and adding further seals.
  if (ftruncate(fd, static_cast<off_t>(kLaneHeader + kLaneCapacity)) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    auto error = system_error("cannot size the lane's memory");
    close(fd);
    return std::unexpected(std::move(error));
  }
  return map(fd);
}

std::expected<Region, std::string> Region::map(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    auto error = system_error("cannot read the lane's size");
    close(fd);
    return std::unexpected(std::move(error));
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // A region of just the header is refused too, so the data area is never empty.
  if (size <= kLaneHeader) {
    close(fd);
    return std::unexpected("the lane's memory is too small");
  }
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    auto error = system_error("cannot map the lane's memory");
    close(fd);
    return std::unexpected(std::move(error));
  }
  return Region(fd, static_cast<std::uint8_t*>(base), size);
}

Region::Region(Region&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), base_(std::exchange(other.base_, nullptr)), size_(std::exchange(other.size_, 0)) {}

Region& Region::operator=(Region&& other) noexcept {
  if (this != &other) {
    this->~Region();
    new (this) Region(std::move(other));
  }
  return *this;
}

Region::~Region() {
  if (base_) munmap(base_, size_);
  if (fd_ >= 0) close(fd_);
}

std::optional<std::span<std::uint8_t>> Region::message(std::uint64_t start, std::uint64_t length) const {
  const auto area = data();
  // Subtracts rather than adds, because start + length could wrap around for huge values and pass
  // the check.
  if (start > area.size() || length > area.size() - start) return std::nullopt;
  return area.subspan(start, length);
}

std::uint64_t Region::taken() const { return taken_word(base_).load(std::memory_order_acquire); }

// The release store pairs with the acquire load in taken(), so the reader's accesses to a message
// come before the writer's reuse of its bytes.
void Region::set_taken(std::uint64_t sequence) { taken_word(base_).store(sequence, std::memory_order_release); }

std::optional<std::size_t> RegionWriter::place(const Region& region, std::size_t length) const {
  // Both numbers begin at 0, so the first message also goes to the start.
  const std::size_t start = region.taken() == sent_ ? 0 : end_;
  if (start > region.data().size() || length > region.data().size() - start) return std::nullopt;
  return start;
}

std::uint64_t RegionWriter::commit(std::size_t start, std::size_t length) {
  // Rounds the end up to a multiple of 64: a message of 100 bytes at 0 leaves the next one at 128.
  end_ = (start + length + 63) & ~std::size_t{63};
  return ++sent_;
}

}  // namespace quorin::desktop::webext
