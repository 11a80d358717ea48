#pragma once
// The arguments of one request, split into key → raw JSON text without building a tree, so a
// 16 MiB byte array is scanned once, straight into a byte vector, and a long text argument is
// validated and unescaped in the same single pass (and not copied at all when it has no escapes).
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::desktop::ipc {

class RawArgs {
 public:
  struct Entry {
    std::string_view json;                           // raw JSON text of the value
    std::optional<std::vector<std::uint8_t>> bytes;  // a byte array that arrived in binary
    // A string value's text, unescaped while the request was split: a view of the request text
    // when it has no escapes. Lives as long as any copy of these arguments.
    std::optional<std::string_view> text;
  };

  // An empty object.
  RawArgs();

  // Splits one JSON value in a single validating pass. A value that is not an object is kept as a
  // non-object body: every argument then reads as absent. Fails only on malformed JSON. Copies
  // share the text.
  static std::expected<RawArgs, std::string> parse(std::string json_text);
  // The same for text that lies inside `owner` (a request line read whole), which these arguments
  // then keep alive instead of a copy of their part.
  static std::expected<RawArgs, std::string> parse(std::shared_ptr<const std::string> owner,
                                                   std::string_view json_text);

  // A request whose body is raw bytes instead of named arguments.
  static RawArgs bytes_payload(std::vector<std::uint8_t> payload);

  // Adds (or replaces) an argument that arrived as binary bytes.
  void set_bytes(std::string key, std::vector<std::uint8_t> bytes);
  // Adds (or replaces) a string argument that arrived outside the JSON: `token` is its JSON string
  // token, `text` its value, which the caller has checked as UTF-8.
  void set_text(std::string key, std::string token, std::string text);

  bool is_bytes_payload() const;
  // The body of a bytes-payload request (nullptr otherwise).
  const std::vector<std::uint8_t>* payload() const;
  const Entry* find(std::string_view key) const;  // last occurrence wins

  // The value of `key` as read while the text was split, when it is an array of bytes; handed
  // out once (a later caller scans the entry's text itself).
  std::optional<std::vector<std::uint8_t>> take_scanned_bytes(std::string_view key) const;

 private:
  struct Storage;
  std::shared_ptr<Storage> storage_;
};

// Splits a JSON object's top-level members into key → raw value text (keys unescaped). Used by the
// transports for their envelopes too ({"cmd":…, "args":…}).
std::expected<std::vector<std::pair<std::string, std::string_view>>, std::string> split_object(std::string_view json);

// Scans a JSON array of integers 0..255 into bytes; the error is the reader's message
// ("invalid value: integer `256`, expected u8", "invalid type: string \"a\", expected a sequence").
std::expected<std::vector<std::uint8_t>, std::string> scan_byte_array(std::string_view json);

// Writes bytes as "[1,2,3]".
std::string encode_byte_array(const std::vector<std::uint8_t>& bytes);
// Appends in one allocation, leaving room for `room_after` more characters.
void append_byte_array(std::string& out, const std::vector<std::uint8_t>& bytes, std::size_t room_after = 0);

}  // namespace quorin::desktop::ipc
