#pragma once
// What a transport (the window's web view, quorin-ipc, quorin-bridge) hands the dispatcher and
// gets back. No GTK here.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorin::desktop::ipc {

using Json = nlohmann::ordered_json;

// A byte-array reply. Transports encode it themselves: "[1,2,3]" in the JSON transports, raw
// bytes where the transport can carry them.
struct Bytes {
  std::vector<std::uint8_t> data;
};

// A success value: JSON (null, text, flag, records in their fixed key order) or bytes.
using Value = std::variant<Json, Bytes>;

struct Reply {
  bool ok = true;
  Value value;  // on error: a JSON string holding the error text
  static Reply success(Value v) { return Reply{true, std::move(v)}; }
  static Reply error(std::string text) { return Reply{false, Json(std::move(text))}; }
};

// One call's way back to the page. reply() is called exactly once, possibly from a worker thread;
// channel messages of the call are sent before it and must reach the page first.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void reply(Reply reply) = 0;
  // Sends one JSON value (its text) to the page's channel `channel_id`; false when the page side
  // is gone. May be called from any thread.
  virtual bool channel_message(std::uint64_t channel_id, std::string json_text) = 0;
};

// JSON text of a success value, byte arrays written as [1,2,3] without building a JSON tree.
std::string encode_value(const Value& value);

// One reply as a line of the JSON transports: {"ok":true,"value":V} or {"ok":false,"error":TEXT}.
std::string encode_reply_line(const Reply& reply);

}  // namespace quorin::desktop::ipc
