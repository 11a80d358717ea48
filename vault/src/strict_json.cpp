/*
 * Turns JSON text into a checked object and reads typed members from it, reporting problems as
 * error text in std::expected. parse_strict_object comes first, and the member readers then work
 * on its result or on an object nested in it. object_member returns a pointer into that document,
 * so the document must outlive the pointer.
 */
#include "strict_json.hpp"

#include <set>
#include <vector>

namespace quorin::vault::detail {
namespace {

using Json = nlohmann::json;

std::string type_name(const Json& v) {
  if (v.is_number_float()) return "floating point `" + v.dump() + "`";
  if (v.is_number_integer() && v.get<std::int64_t>() < 0) return "integer `" + v.dump() + "`";
  if (v.is_number()) return "integer `" + v.dump() + "`";
  if (v.is_string()) return "string " + v.dump();
  if (v.is_boolean()) return "boolean `" + v.dump() + "`";
  if (v.is_null()) return "null";
  if (v.is_array()) return "sequence";
  return "map";
}

// The pointer refers to the member inside `object` and copies nothing, so a caller must not pass a
// temporary.
std::expected<const Json*, std::string> find_member(const Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
  return &*it;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the page needs only the rest.
std::string strip_exception_tag(std::string what) {
  if (!what.empty() && what.front() == '[') {
    const std::size_t close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_strict_object(std::string_view text) {
  // One set of keys per object that is still open, innermost last. `{"a":{"a":1}}` passes because
  // each "a" lands in its own set, while `{"a":1,"a":2}` is caught.
  std::vector<std::set<std::string>> open_objects;
  std::string duplicate;
  auto watch_duplicates = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end: open_objects.pop_back(); break;
      case Json::parse_event_t::key:
        // Only the first repeated key is kept, and parsing goes on, so a syntax error further
        // along is reported instead of the duplicate.
        if (!open_objects.back().insert(parsed.get<std::string>()).second && duplicate.empty())
          duplicate = parsed.get<std::string>();
        break;
      default: break;
    }
    // False would make the parser drop the value.
    return true;
  };
  Json value;
  try {
    value = Json::parse(text.begin(), text.end(), watch_duplicates, /*allow_exceptions=*/true);
  } catch (const Json::exception& e) {
    return std::unexpected(strip_exception_tag(e.what()));
  }
  // Tested before the type, so `[{"a":1,"a":2}]` reports the duplicate rather than the sequence.
  if (!duplicate.empty()) return std::unexpected("duplicate field `" + duplicate + "`");
  if (!value.is_object()) return std::unexpected("invalid type: " + type_name(value) + ", expected a map");
  return value;
}

std::expected<std::string, std::string> string_member(const Json& object, std::string_view key) {
  auto v = find_member(object, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected("invalid type: " + type_name(**v) + ", expected a string");
  return (*v)->get<std::string>();
}

std::expected<std::uint32_t, std::string> u32_member(const Json& object, std::string_view key) {
  auto v = find_member(object, key);
  if (!v) return std::unexpected(v.error());
  const Json& n = **v;
  // 4294967295 is the largest value taken. 4294967296 and -1 end as "invalid value", but 1.0 is
  // stored as floating point and ends as "invalid type".
  if (n.is_number_unsigned() && n.get<std::uint64_t>() <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(n.get<std::uint64_t>());
  if (n.is_number_integer() && n.get<std::int64_t>() == 0) return 0u;  // "-0"
  if (n.is_number_integer()) return std::unexpected("invalid value: " + type_name(n) + ", expected u32");
  return std::unexpected("invalid type: " + type_name(n) + ", expected u32");
}

std::expected<const Json*, std::string> object_member(const Json& object, std::string_view key) {
  auto v = find_member(object, key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_object()) return std::unexpected("invalid type: " + type_name(**v) + ", expected a map");
  return *v;
}

}  // namespace quorin::vault::detail
