#include "ipc/transport.hpp"

#include <charconv>
#include <cmath>

#include "ipc/huge_pages.hpp"
#include "ipc/json_text.hpp"
#include "ipc/raw_args.hpp"

namespace quorin::desktop::ipc {
namespace {

// A JSON tree written as its lenient dump would write it (no spaces, invalid UTF-8 replaced), with
// strings going through the run-appending escaper.
void append_json(std::string& out, const Json& json) {
  switch (json.type()) {
    case Json::value_t::string: json::append_quoted(out, json.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : json) {
        if (!first) out += ',';
        first = false;
        append_json(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : json.items()) {
        if (!first) out += ',';
        first = false;
        json::append_quoted(out, key);
        out += ':';
        append_json(out, member);
      }
      out += '}';
      return;
    }
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += json.get<bool>() ? "true" : "false"; return;
    default: out += json.dump(); return;  // numbers, in the library's own spelling
  }
}

std::size_t size_hint(const Value& value) {
  if (const auto* streamed = std::get_if<Streamed>(&value)) return streamed->size_hint;
  if (const auto* json = std::get_if<Json>(&value); json && json->is_string()) {
    return json::quoted_size_hint(json->get_ref<const std::string&>().size());
  }
  return 64;  // small records and byte arrays size themselves
}

}  // namespace

void append_value(std::string& out, const Value& value) {
  if (const auto* bytes = std::get_if<Bytes>(&value)) return append_byte_array(out, bytes->data);
  if (const auto* streamed = std::get_if<Streamed>(&value)) return streamed->write(out);
  append_json(out, std::get<Json>(value));
}

std::string encode_value(const Value& value) { return write_reply({}, value, {}); }

std::string write_reply(std::string_view prefix, const Value& value, std::string_view suffix) {
  std::string text;
  text.reserve(prefix.size() + size_hint(value) + suffix.size());
  prefer_huge_pages(text.data(), text.capacity());
  text += prefix;
  if (const auto* bytes = std::get_if<Bytes>(&value)) {
    append_byte_array(text, bytes->data, suffix.size());
  } else {
    append_value(text, value);
  }
  text += suffix;
  return text;
}

void ObjectWriter::key(std::string_view key) {
  if (!first_) out_ += ',';
  first_ = false;
  out_ += '"';
  out_ += key;
  out_ += "\":";
}

ObjectWriter& ObjectWriter::text(std::string_view k, std::string_view value) {
  key(k);
  json::append_quoted(out_, value);
  return *this;
}

ObjectWriter& ObjectWriter::optional_text(std::string_view k, const std::optional<std::string>& value) {
  if (value) return text(k, *value);
  key(k);
  out_ += "null";
  return *this;
}

ObjectWriter& ObjectWriter::texts(std::string_view k, const std::vector<std::string>& values) {
  key(k);
  out_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out_ += ',';
    json::append_quoted(out_, values[i]);
  }
  out_ += ']';
  return *this;
}

ObjectWriter& ObjectWriter::number(std::string_view k, std::uint64_t value) {
  key(k);
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

ObjectWriter& ObjectWriter::real(std::string_view k, double value) {
  key(k);
  if (!std::isfinite(value)) {
    out_ += "null";
  } else {
    char digits[64];
    out_.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, value));
  }
  return *this;
}

ObjectWriter& ObjectWriter::flag(std::string_view k, bool value) {
  key(k);
  out_ += value ? "true" : "false";
  return *this;
}

std::string encode_reply_line(const Reply& reply) {
  return write_reply(reply.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":", reply.value, "}");
}

}  // namespace quorin::desktop::ipc
