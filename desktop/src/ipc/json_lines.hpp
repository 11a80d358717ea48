#pragma once
// The JSON-lines transport of the test tools: one request per line, {"cmd": NAME, "args": {...}}
// ("args" optional) or {"cmd": NAME, "payload": [bytes]} for a raw-bytes body; one reply line per
// request, {"ok":true,"value":V} or {"ok":false,"error":TEXT}, after the call's channel lines
// {"channel":ID,"message":V}.
#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

#include "ipc/dispatcher.hpp"

namespace quorin::desktop::ipc {

struct LineRequest {
  std::string cmd;
  RawArgs args;
};

std::expected<LineRequest, std::string> parse_request_line(std::string_view line);

// Serves every line of `in` in order, waiting for each call's reply (asynchronous ones too)
// before reading the next; blank lines are skipped, a malformed line gets an error line.
void serve_json_lines(std::istream& in, std::ostream& out, Dispatcher& dispatcher);

}  // namespace quorin::desktop::ipc
