#pragma once
// The lane: two shared-memory regions between the window and its web process that carry the long
// texts of calls (page to window) and of replies (window to page), so that only small control
// messages pass through the engine's own IPC. Each region has one writer and one reader:
//
//   [0, 8)     the sequence number of the last message the reader has taken (written by the reader)
//   [64, end)  the data area; a message is [start, start + length) within it
//
// The writer puts a message at the data area's start when the reader has taken everything sent,
// and after the last untaken message otherwise, so that calls made one after another reuse the
// same pages, which stay faulted in. A message that does not fit goes the ordinary way instead.
// The region's size is fixed and sealed when it is made: the web process cannot shrink it under
// the window's reads. Start and length come from the other process and are checked before use.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace quorin::desktop::webext {

inline constexpr std::size_t kLaneHeader = 64;
inline constexpr std::size_t kLaneCapacity = 64 << 20;  // of each data area; untouched pages cost nothing

class Region {
 public:
  // A new sealed memory file of the lane's size, mapped; the text is the system's error.
  static std::expected<Region, std::string> create();
  // Maps a region received from the other process; takes the descriptor.
  static std::expected<Region, std::string> map(int fd);

  Region(Region&& other) noexcept;
  Region& operator=(Region&& other) noexcept;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region();

  int fd() const { return fd_; }
  std::span<std::uint8_t> data() const { return {base_ + kLaneHeader, size_ - kLaneHeader}; }

  // The message [start, start + length) of the data area, if it lies inside it.
  std::optional<std::span<std::uint8_t>> message(std::uint64_t start, std::uint64_t length) const;

  std::uint64_t taken() const;
  void set_taken(std::uint64_t sequence);

 private:
  Region(int fd, std::uint8_t* base, std::size_t size) : fd_(fd), base_(base), size_(size) {}

  int fd_ = -1;
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
};

// The writer's side of one region.
class RegionWriter {
 public:
  // Where a message of `length` bytes goes now, if it fits.
  std::optional<std::size_t> place(const Region& region, std::size_t length) const;
  // Records the message written at start; returns its sequence number.
  std::uint64_t commit(std::size_t start, std::size_t length);
  std::uint64_t last_sent() const { return sent_; }
  void reset() { *this = {}; }

 private:
  std::uint64_t sent_ = 0;
  std::size_t end_ = 0;
};

}  // namespace quorin::desktop::webext
