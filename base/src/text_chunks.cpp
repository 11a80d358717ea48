#include "quorin/base/text_chunks.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quorin/base/os_error.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::base {

void ReadBuffer::grow(std::size_t keep) {
  std::unique_ptr<char[]> larger(new char[size_ * 2]);
  std::memcpy(larger.get(), data_.get(), keep);
  data_ = std::move(larger);
  size_ *= 2;
}

void ReadBuffer::reset() {
  if (size_ == initial_) return;
  data_.reset(new char[initial_]);
  size_ = initial_;
}

TextChunks::TextChunks(const ReadableFile& file, ReadBuffer& buffer, std::uint64_t from, CutRule may_cut)
    : file_(file), buffer_(buffer), may_cut_(may_cut), end_(file.size()), read_(std::min(from, end_)) {}

std::expected<void, std::string> TextChunks::fill() {
  while (filled_ < buffer_.size() && read_ < end_) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, end_ - read_));
    const ssize_t n = ::pread(file_.fd.get(), buffer_.data() + filled_, want, static_cast<off_t>(read_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    if (n == 0) {  // shrank since it was measured
      end_ = read_;
      break;
    }
    filled_ += static_cast<std::size_t>(n);
    read_ += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::size_t TextChunks::cut_in_line(std::string_view text) const {
  // The last position is left out: the character that follows it is not read yet.
  for (std::size_t at = text.size() - 1; at > 0; --at) {
    if (!is_char_boundary(text, at) || text[at - 1] == '\r') continue;
    if (!may_cut_ || may_cut_(text, at)) return at;
  }
  return 0;
}

std::expected<std::optional<TextChunks::Piece>, std::string> TextChunks::next() {
  if (start_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + start_, filled_ - start_);
    filled_ -= start_;
    start_ = 0;
  }
  for (;;) {
    if (auto ok = fill(); !ok) return std::unexpected(std::move(ok.error()));
    if (filled_ == 0) return std::nullopt;
    const std::uint64_t offset = read_ - filled_;
    const std::string_view text = buffered();
    std::size_t cut = text.size();
    if (read_ < end_) {
      const void* lf = ::memrchr(text.data(), '\n', text.size());
      cut = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1 : cut_in_line(text);
    }
    if (cut == 0) {
      buffer_.grow(filled_);
      continue;
    }
    start_ = cut;
    return Piece{text.substr(0, cut), offset};
  }
}

}  // namespace quorin::base
