#pragma once
// What the bridge's HTTP side adds to the window's wire texts (ipc/wire.hpp): the framing of its
// event stream, the check of the Host header and the reading of its test routes' JSON bodies.
#include <string>
#include <string_view>

#include "ipc/transport.hpp"

namespace quorin::desktop::bridge {

// One server-sent event carrying `data`; a line break inside it continues on a new "data:" line,
// so no text can end the event early or inject another field.
std::string sse_frame(std::string_view data);

// A Host header naming this loopback server; anything else (a rebound DNS name) is refused.
bool host_allowed(std::string_view host_header, int port);

// A JSON body as a tree, or a discarded value when it is no JSON or nests deeper than the
// dispatcher accepts: building the tree of a deeper one would run out of stack.
ipc::Json parse_bounded_json(std::string_view text);

}  // namespace quorin::desktop::bridge
