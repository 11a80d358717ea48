#include "ai/stream.hpp"

#include "ai/reply.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::desktop::ai {

namespace {

void emit_line(std::string_view raw, const LineSplitter::LineFn& on_line) {
  const std::string decoded = base::to_valid_utf8_lossy(raw);
  const std::string_view line = base::trim(decoded);
  if (!line.empty()) on_line(line);
}

std::optional<std::string> piece_of_event(std::string_view provider, const Json& event) {
  if (provider == "claude") {
    if (string_at(event, {{"type"}}) != "content_block_delta") return std::nullopt;
    return string_at(event, {{"delta"}, {"text"}});
  }
  if (provider == "gemini") return string_at(event, {{"candidates"}, kFirst, {"content"}, {"parts"}, kFirst, {"text"}});
  return string_at(event, {{"choices"}, kFirst, {"delta"}, {"content"}});
}

}  // namespace

bool LineSplitter::feed(std::string_view bytes, const LineFn& on_line) {
  if (overlong_) return false;
  // The buffer holds one unfinished line: refuse its growth past the cap before holding it.
  if (buffer_.size() + std::min(bytes.find('\n'), bytes.size()) > max_line_) return refuse_overlong_line();
  buffer_.append(bytes);
  std::size_t start = 0;
  for (std::size_t lf; (lf = buffer_.find('\n', std::max(start, scanned_))) != std::string::npos; start = lf + 1) {
    if (lf - start > max_line_) return refuse_overlong_line();
    emit_line(std::string_view(buffer_).substr(start, lf + 1 - start), on_line);
  }
  buffer_.erase(0, start);
  scanned_ = buffer_.size();
  return buffer_.size() <= max_line_ || refuse_overlong_line();
}

bool LineSplitter::refuse_overlong_line() {
  overlong_ = true;
  buffer_ = {};
  scanned_ = 0;
  return false;
}

void LineSplitter::finish(const LineFn& on_line) {
  emit_line(buffer_, on_line);
  buffer_.clear();
  scanned_ = 0;
}

std::optional<std::string> parse_stream_line(std::string_view provider, std::string_view line) {
  if (provider == "ollama") {
    const auto value = parse_json(line);
    return value ? string_at(*value, {{"message"}, {"content"}}) : std::nullopt;
  }
  const bool sse = provider == "openai" || provider == "openai-compat" || provider == "claude" || provider == "gemini";
  if (!sse || !line.starts_with("data:")) return std::nullopt;
  const std::string_view payload = base::trim(line.substr(5));
  if (payload == "[DONE]") return std::nullopt;
  const auto event = parse_json(payload);
  return event ? piece_of_event(provider, *event) : std::nullopt;
}

}  // namespace quorin::desktop::ai
