/*
 * Frames event-stream messages and vets two request inputs, the Host header and JSON text, with
 * stateless functions.
 */
#include "bridge_protocol.hpp"

#include "ipc/json_text.hpp"


namespace quorin::desktop::bridge {

std::string sse_frame(std::string_view data) {
  std::string frame;
  frame.reserve(data.size() + 16);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = data.find_first_of("\r\n", start);
    frame += "data: ";
    frame += data.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    frame += '\n';
    if (end == std::string_view::npos) break;
    // CRLF counts as one break: "a\r\nb" gives "data: a\ndata: b\n\n". A trailing break yields a
    // last, empty data line.
    start = end + (data.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  frame += '\n';
  return frame;
}

bool host_allowed(std::string_view host_header, int port) {
  const std::string suffix = ":" + std::to_string(port);
  // The match is exact, port included, so a bare "localhost" is refused.
  return host_header == "127.0.0.1" + suffix || host_header == "localhost" + suffix;
}

ipc::Json parse_bounded_json(std::string_view text) {
  if (!ipc::json::validate(text)) return ipc::Json(ipc::Json::value_t::discarded);
  return ipc::Json::parse(text, nullptr, false);
}

}  // namespace quorin::desktop::bridge
