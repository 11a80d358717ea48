#include "ipc/json_lines.hpp"

#include <future>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>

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

}  // namespace

std::expected<LineRequest, std::string> parse_request_line(std::string_view line) {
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
  auto raw = RawArgs::parse(std::string(*args));
  if (!raw) return std::unexpected(std::move(raw.error()));
  return LineRequest{std::move(*name), std::move(*raw)};
}

void serve_json_lines(std::istream& in, std::ostream& out, Dispatcher& dispatcher) {
  std::mutex out_mutex;
  std::string line;
  while (std::getline(in, line)) {
    if (json::trim(line).empty()) continue;
    auto request = parse_request_line(line);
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
