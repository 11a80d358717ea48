#pragma once
// Cutting a streamed reply body into lines and taking the text piece out of each line.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/http.hpp"

namespace quorin::desktop::ai {

// Collects body bytes and hands out each complete line, decoded as UTF-8 with invalid sequences
// replaced and trimmed of white space; empty lines are not handed out. Lines are decoded whole,
// so a character split between two frames arrives intact. A line may hold at most max_line bytes
// before its line feed, so a line that never ends cannot take all the memory.
class LineSplitter {
 public:
  using LineFn = std::function<void(std::string_view line)>;

  explicit LineSplitter(std::size_t max_line = kReplyCap) : max_line_(max_line) {}

  // False once a line is longer than max_line; the splitter then takes nothing more.
  bool feed(std::string_view bytes, const LineFn& on_line);
  // The last line when the body did not end with a line feed.
  void finish(const LineFn& on_line);

 private:
  bool refuse_overlong_line();

  std::size_t max_line_;
  bool overlong_ = false;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
};

// The text piece one trimmed, non-empty line carries for the provider kind, or nothing.
std::optional<std::string> parse_stream_line(std::string_view provider, std::string_view line);

}  // namespace quorin::desktop::ai
