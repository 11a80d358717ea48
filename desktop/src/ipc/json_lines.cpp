#include "ipc/json_lines.hpp"

#include <algorithm>
#include <cstring>
#include <future>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>

#include "ipc/huge_pages.hpp"
#include "ipc/json_text.hpp"

namespace quorin::desktop::ipc {
namespace {

// Writes the lines of one call; the reply also wakes the reader.
class LineResponder : public Responder {
 public:
  LineResponder(std::ostream& out, std::mutex& out_mutex) : out_(out), out_mutex_(out_mutex) {}

  void reply(Reply reply) override {
    const std::string line = encode_reply_line(reply);
    {
      std::lock_guard lock(out_mutex_);
      out_ << line << '\n' << std::flush;
      replied_ = true;
    }
    done_.set_value();
  }

  bool channel_message(std::uint64_t channel_id, std::string json_text) override {
    std::lock_guard lock(out_mutex_);
    if (replied_) return false;  // the call is over: the page no longer listens
    out_ << "{\"channel\":" << channel_id << ",\"message\":" << json_text << "}\n" << std::flush;
    return true;
  }

  std::future<void> done() { return done_.get_future(); }

 private:
  std::ostream& out_;
  std::mutex& out_mutex_;
  std::promise<void> done_;
  bool replied_ = false;
};

// `owner`, when given, holds `line`: the arguments then keep it instead of a copy of their text.
std::expected<LineRequest, std::string> parse_request(std::string_view line,
                                                      std::shared_ptr<const std::string> owner) {
  auto members = split_object(line);
  if (!members) return std::unexpected(std::move(members.error()));
  std::optional<std::string_view> cmd;
  std::optional<std::string_view> args;
  std::optional<std::string_view> payload;
  for (const auto& [key, value] : *members) {
    if (key == "cmd") cmd = value;
    if (key == "args") args = value;
    if (key == "payload") payload = value;
  }
  if (!cmd) return std::unexpected("missing field `cmd`");
  auto name = json::read_string(*cmd);
  if (!name) return std::unexpected(std::move(name.error()));
  if (payload) {
    auto bytes = scan_byte_array(*payload);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return LineRequest{std::move(*name), RawArgs::bytes_payload(std::move(*bytes))};
  }
  if (!args) return LineRequest{std::move(*name), RawArgs()};
  auto raw = owner ? RawArgs::parse(std::move(owner), *args) : RawArgs::parse(std::string(*args));
  if (!raw) return std::unexpected(std::move(raw.error()));
  return LineRequest{std::move(*name), std::move(*raw)};
}

// Reads lines into one buffer kept from line to line: the text is taken in the stream's own
// chunks, each byte is searched for the newline once, and a long line grows the buffer fourfold
// at a time, so its text is copied only a few times in all. A line's arguments hold the buffer
// as their text; the next line goes into a fresh buffer only while they still do.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(*in.rdbuf()) {}

  // The next line without its '\n' (valid until the next call), or nullopt at the end of input.
  std::optional<std::string_view> next() {
    for (;;) {
      const std::string& text = *buffer_;
      const char* from = text.data() + begin_ + scanned_;
      if (const auto* newline = static_cast<const char*>(std::memchr(from, '\n', text.size() - begin_ - scanned_))) {
        return take(static_cast<std::size_t>(newline - text.data()) - begin_, 1);
      }
      scanned_ = text.size() - begin_;
      if (!fill()) return scanned_ == 0 ? std::nullopt : std::optional(take(scanned_, 0));
    }
  }

  std::shared_ptr<const std::string> buffer() const { return buffer_; }

 private:
  static constexpr std::size_t kFirstSize = 1 << 20, kLeastRead = 64 << 10;

  std::string_view take(std::size_t length, std::size_t skip) {
    const std::string_view line(buffer_->data() + begin_, length);
    begin_ += length + skip;
    scanned_ = 0;
    return line;
  }

  // Reads what the stream has (waiting only when it has nothing); false at the end of input.
  bool fill() {
    make_room();
    if (in_.sgetc() == std::char_traits<char>::eof()) return false;
    std::string& text = *buffer_;
    const std::size_t size = text.size();
    const auto want = static_cast<std::size_t>(std::max<std::streamsize>(in_.in_avail(), 1));
    const std::size_t count = std::min(want, text.capacity() - size);
    text.resize_and_overwrite(size + count, [&](char* data, std::size_t) {
      return size + static_cast<std::size_t>(in_.sgetn(data + size, static_cast<std::streamsize>(count)));
    });
    return true;
  }

  // Moves the unread text to the front of a buffer no arguments hold, with room to read into.
  void make_room() {
    if (buffer_.use_count() > 1) {
      auto fresh = std::make_shared<std::string>();
      fresh->reserve(std::max(kFirstSize, buffer_->size() - begin_ + kLeastRead));
      fresh->append(*buffer_, begin_);
      buffer_ = std::move(fresh);
    } else if (begin_ > 0) {
      buffer_->erase(0, begin_);
    }
    begin_ = 0;
    std::string& text = *buffer_;
    if (text.capacity() - text.size() < kLeastRead) {
      text.reserve(std::max(kFirstSize, 4 * text.capacity()));
      prefer_huge_pages(text.data(), text.capacity());
    }
  }

  std::streambuf& in_;
  std::shared_ptr<std::string> buffer_ = std::make_shared<std::string>();
  std::size_t begin_ = 0;    // where the next line starts
  std::size_t scanned_ = 0;  // bytes from begin_ already searched for the newline
};

}  // namespace

std::expected<LineRequest, std::string> parse_request_line(std::string_view line) {
  return parse_request(line, nullptr);
}

void serve_json_lines(std::istream& in, std::ostream& out, Dispatcher& dispatcher) {
  std::mutex out_mutex;
  LineReader reader(in);
  while (const auto line = reader.next()) {
    if (json::trim(*line).empty()) continue;
    auto request = parse_request(*line, reader.buffer());
    if (!request) {
      std::lock_guard lock(out_mutex);
      out << encode_reply_line(Reply::error(std::move(request.error()))) << '\n' << std::flush;
      continue;
    }
    auto responder = std::make_shared<LineResponder>(out, out_mutex);
    std::future<void> replied = responder->done();
    if (!dispatcher.invoke(request->cmd, std::move(request->args), responder)) {
      responder->reply(Reply::error(Dispatcher::not_found_text(request->cmd)));
    }
    replied.wait();
  }
}

}  // namespace quorin::desktop::ipc
