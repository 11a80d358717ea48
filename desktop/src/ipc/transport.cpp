#include "ipc/transport.hpp"

#include "ipc/raw_args.hpp"

namespace quorin::desktop::ipc {
namespace {

// Text that is not valid UTF-8 is written with replacement characters rather than failing the reply.
std::string dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string encode_value(const Value& value) {
  if (const auto* bytes = std::get_if<Bytes>(&value)) return encode_byte_array(bytes->data);
  return dump(std::get<Json>(value));
}

std::string encode_reply_line(const Reply& reply) {
  std::string line = reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":";
  if (const auto* bytes = std::get_if<Bytes>(&reply.value)) {
    append_byte_array(line, bytes->data, 1);
  } else {
    line += dump(std::get<Json>(reply.value));
  }
  line += '}';
  return line;
}

}  // namespace quorin::desktop::ipc
