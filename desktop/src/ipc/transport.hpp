#pragma once
// What a transport (the window's web view, quorin-ipc, quorin-bridge) hands the dispatcher and
// gets back. No GTK here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// A result written straight into the reply's text when the reply is sent, with no JSON tree in
// between (large records: the analysis, the folder listing). `write` appends exactly one JSON
// value; `size_hint` estimates its length, so the reply's buffer is reserved once.
struct Streamed {
  std::size_t size_hint = 0;
  std::function<void(std::string& out)> write;
};

// A success value: JSON (null, text, flag, records in their fixed key order), bytes, or a record
// written when sent.
using Value = std::variant<Json, Bytes, Streamed>;

struct Reply {
  bool ok = true;
  Value value;  // on error: a JSON string holding the error text
  static Reply success(Value v) { return Reply{true, std::move(v)}; }
  static Reply error(std::string text) { return Reply{false, Json(std::move(text))}; }
};

// Writes one JSON object's members in order, for records streamed into a reply. Keys are the
// record's own (plain ASCII, written as they are); values are escaped.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ObjectWriter& text(std::string_view key, std::string_view value);
  ObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value);
  ObjectWriter& texts(std::string_view key, const std::vector<std::string>& values);
  ObjectWriter& number(std::string_view key, std::uint64_t value);
  ObjectWriter& real(std::string_view key, double value);  // as the JSON library spells it
  ObjectWriter& flag(std::string_view key, bool value);
  void end() { out_ += '}'; }

 private:
  void key(std::string_view key);
  std::string& out_;
  bool first_ = true;
};

// One call's way back to the page. reply() is called exactly once, possibly from a worker thread;
// channel messages of the call are sent before it and must reach the page first. When reply()
// throws (out of memory while writing the reply's text), it has sent nothing, and the dispatcher
// calls it again with an error reply.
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

// Appends a value's JSON text: strings escaped in runs (text that is not UTF-8 gets U+FFFD, as
// the JSON library's lenient dump writes it), byte arrays as [1,2,3], streamed records by their writer.
void append_value(std::string& out, const Value& value);

// prefix, the value's JSON text, suffix: written once into one buffer reserved for all three.
std::string write_reply(std::string_view prefix, const Value& value, std::string_view suffix);

// One reply as a line of the JSON transports: {"ok":true,"value":V} or {"ok":false,"error":TEXT}.
std::string encode_reply_line(const Reply& reply);

}  // namespace quorin::desktop::ipc
