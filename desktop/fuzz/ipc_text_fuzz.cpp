// Differential fuzzing of the IPC text path. Three oracles:
// - a byte-at-a-time string reader, written plainly for this target, must give the vector
//   scanner's text or its exact error text for every string token;
// - the JSON library must read the same text for every top-level string argument of any request
//   both accept;
// - the reply escaper must write exactly the library's lenient dump, which parses back to the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipc/json_text.hpp"
#include "ipc/raw_args.hpp"
#include "quorin/base/utf8.hpp"

namespace {

namespace json = quorin::desktop::ipc::json;

struct Read {
  std::string text;
  std::size_t end = 0;
  std::string error;  // with its position, as the scanner reports it
};

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The string token at s[0] == '"', one byte at a time.
Read reference_string(std::string_view s) {
  Read r;
  std::size_t p = 1;
  const auto fail = [&](std::string_view message) {
    r.error = json::located_error(s, p, message);
    return r;
  };
  const auto hex4 = [&](int& v) {
    if (p + 4 > s.size()) {
      p = s.size();
      return false;
    }
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex(s[p + k]);
      if (h < 0) return false;
      v = v * 16 + h;
    }
    p += 4;
    return true;
  };
  for (;;) {
    if (p >= s.size()) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(s[p]);
    if (c == '"') {
      r.end = p + 1;
      return r;
    }
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (c >= 0x80) {
      const auto d = quorin::base::decode_utf8(s, p);
      if (d.cp == quorin::base::kReplacementChar && d.len == 1) return fail("invalid unicode code point");
      r.text.append(s.substr(p, d.len));
      p += d.len;
      continue;
    }
    if (c != '\\') {
      r.text += static_cast<char>(c);
      ++p;
      continue;
    }
    ++p;
    if (p >= s.size()) return fail("EOF while parsing a string");
    const char e = s[p++];
    switch (e) {
      case '"': case '\\': case '/': r.text += e; continue;
      case 'b': r.text += '\b'; continue;
      case 'f': r.text += '\f'; continue;
      case 'n': r.text += '\n'; continue;
      case 'r': r.text += '\r'; continue;
      case 't': r.text += '\t'; continue;
      case 'u': break;
      default: --p; return fail("invalid escape");
    }
    int unit = 0;
    if (!hex4(unit)) return fail(p >= s.size() ? "EOF while parsing a string" : "invalid escape");
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    char32_t cp = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (p + 1 >= s.size() || s[p] != '\\' || s[p + 1] != 'u') {
        return fail(p >= s.size() ? "EOF while parsing a string" : "unexpected end of hex escape");
      }
      p += 2;
      int low = 0;
      if (!hex4(low)) return fail(p >= s.size() ? "EOF while parsing a string" : "invalid escape");
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
    }
    quorin::base::append_utf8(r.text, cp);
  }
}

void check_string_token(std::string_view input) {
  const std::string token = "\"" + std::string(input);
  json::DecodeBuffer buffer(token.size());
  const auto fast = json::scan_string(token, 0, buffer);
  const Read slow = reference_string(token);
  if (fast.has_value() != slow.error.empty()) std::abort();
  if (!fast) {
    if (fast.error() != slow.error) std::abort();
    return;
  }
  if (fast->end != slow.end || fast->text != slow.text) std::abort();
}

void check_request(std::string_view input) {
  auto raw = quorin::desktop::ipc::RawArgs::parse(std::string(input));
  if (!raw) return;
  const auto tree = nlohmann::json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded() || !tree.is_object()) return;  // numbers and nesting the library reads otherwise
  for (const auto& [key, value] : tree.items()) {
    if (!value.is_string()) continue;
    const auto* entry = raw->find(key);
    if (!entry || !entry->text || *entry->text != value.get_ref<const std::string&>()) std::abort();
  }
}

void check_reply(std::string_view input) {
  std::string written;
  json::append_quoted(written, input);
  const std::string text(input);
  if (written != nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) std::abort();
  if (quorin::base::is_valid_utf8(text) && nlohmann::json::parse(written).get<std::string>() != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_string_token(input);
  check_request(input);
  check_reply(input);
  return 0;
}
