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
  if (reply.ok) return "{\"ok\":true,\"value\":" + encode_value(reply.value) + "}";
  return "{\"ok\":false,\"error\":" + encode_value(reply.value) + "}";
}

}  // namespace quorin::desktop::ipc
