#pragma once
// What the bridge's HTTP side adds to the window's wire texts (shell/wire.hpp): the framing of its
// event stream and the check of the Host header.
#include <string>
#include <string_view>

namespace quorin::desktop::bridge {

// One server-sent event carrying `data`; a line break inside it continues on a new "data:" line,
// so no text can end the event early or inject another field.
std::string sse_frame(std::string_view data);

// A Host header naming this loopback server; anything else (a rebound DNS name) is refused.
bool host_allowed(std::string_view host_header, int port);

}  // namespace quorin::desktop::bridge
