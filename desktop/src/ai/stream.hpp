#pragma once
// Cutting a streamed reply body into lines and taking the text piece out of each line.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorin::desktop::ai {

// Collects body bytes and hands out each complete line, decoded as UTF-8 with invalid sequences
// replaced and trimmed of white space; empty lines are not handed out. Lines are decoded whole,
// so a character split between two frames arrives intact.
class LineSplitter {
 public:
  using LineFn = std::function<void(std::string_view line)>;

  void feed(std::string_view bytes, const LineFn& on_line);
  // The last line when the body did not end with a line feed.
  void finish(const LineFn& on_line);

 private:
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line feed
};

// The text piece one trimmed, non-empty line carries for the provider kind, or nothing.
std::optional<std::string> parse_stream_line(std::string_view provider, std::string_view line);

}  // namespace quorin::desktop::ai
