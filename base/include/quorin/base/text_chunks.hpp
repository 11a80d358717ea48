#pragma once
// A file read front to back through one buffer of fixed size, handed out in pieces that end at a
// line end wherever the buffer holds one, so that a file of any size is read in bounded memory and
// most pieces hold whole lines.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorin/base/file_io.hpp"

namespace quorin::base {

// Memory for TextChunks, kept by its owner between files. Its bytes are never cleared, so a large
// buffer that a small file uses costs only the pages that file touches.
class ReadBuffer {
 public:
  static constexpr std::size_t kDefaultBytes = std::size_t{1} << 20;
  explicit ReadBuffer(std::size_t bytes = kDefaultBytes) : data_(new char[bytes]), size_(bytes), initial_(bytes) {}
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  // A larger buffer holding the first `keep` bytes of this one.
  void grow(std::size_t keep);
  // Back to the size it was made with, once a file that grew it is done.
  void reset();

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_;
  std::size_t initial_;
};

class TextChunks {
 public:
  // Whether a piece that ends inside a line may end at byte `at` of `text`, a character boundary
  // with at least one character on each side.
  using CutRule = bool (*)(std::string_view text, std::size_t at);

  // Reads `file` from byte `from` up to the size measured when it was opened: a file that grows
  // meanwhile is read as it was.
  TextChunks(const ReadableFile& file, ReadBuffer& buffer, std::uint64_t from = 0, CutRule may_cut = nullptr);

  struct Piece {
    std::string_view text;  // valid until the next call of next()
    std::uint64_t offset;   // of its first byte in the file
  };

  // The next piece, or none at the end of the file. A piece ends after the buffer's last line feed;
  // in a line longer than the buffer it ends at the last character boundary the cut rule accepts
  // (never between a carriage return and a line feed), and when the buffer holds none it grows. A
  // failed read ends the pieces with the operating system's text.
  std::expected<std::optional<Piece>, std::string> next();

  // The bytes read from the current piece's start on: the piece and what follows it in the buffer.
  std::string_view buffered() const { return {buffer_.data(), filled_}; }
  // Whether the current piece reaches the end of the file.
  bool at_end() const { return read_ >= end_ && start_ == filled_; }

 private:
  std::expected<void, std::string> fill();
  std::size_t cut_in_line(std::string_view text) const;

  const ReadableFile& file_;
  ReadBuffer& buffer_;
  CutRule may_cut_;
  std::uint64_t end_;
  std::uint64_t read_;        // file offset of the byte after the buffer's last
  std::size_t filled_ = 0;    // bytes in the buffer
  std::size_t start_ = 0;     // where the next piece begins in the buffer
};

}  // namespace quorin::base
