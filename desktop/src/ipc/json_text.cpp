#include "ipc/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "quorin/base/utf8.hpp"

namespace quorin::desktop::ipc::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skip_ws_at(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_ws(text[pos])) ++pos;
  return pos;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at s[pos..pos+4); -1 when one is not a hex digit.
int read_hex4(std::string_view s, std::size_t pos) {
  int v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = hex_value(s[pos + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// A strtod over a bounded copy: the token is not NUL-terminated inside the request text.
double parse_double(std::string_view token) {
  std::string copy(token);
  return std::strtod(copy.c_str(), nullptr);
}

// One validating pass. Functions return false with error_ set; pos_ then marks the fault.
class Validator {
 public:
  explicit Validator(std::string_view text) : t_(text) {}

  std::expected<std::size_t, std::string> run(std::size_t pos, bool whole) {
    p_ = pos;
    if (!value(0)) return std::unexpected(located(error_));
    if (whole) {
      skip_ws();
      if (p_ != t_.size()) return std::unexpected(located("trailing characters"));
    }
    return p_;
  }

 private:
  std::string located(std::string_view message) const { return located_error(t_, p_, message); }

  bool fail(const char* message) {
    error_ = message;
    return false;
  }
  bool at_end() const { return p_ >= t_.size(); }
  void skip_ws() {
    while (p_ < t_.size() && is_ws(t_[p_])) ++p_;
  }

  bool value(int depth) {
    skip_ws();
    if (at_end()) return fail("EOF while parsing a value");
    switch (t_[p_]) {
      case 'n': return literal("null");
      case 't': return literal("true");
      case 'f': return literal("false");
      case '"': return string();
      case '[': return array(depth + 1);
      case '{': return object(depth + 1);
      default:
        if (t_[p_] == '-' || is_digit(t_[p_])) return number();
        return fail("expected value");
    }
  }

  bool literal(std::string_view word) {
    for (char c : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (t_[p_] != c) return fail("expected ident");
      ++p_;
    }
    return true;
  }

  bool number() {
    const std::size_t start = p_;
    bool plain = true;
    if (t_[p_] == '-') ++p_;
    if (at_end()) return fail("EOF while parsing a value");
    if (t_[p_] == '0') {
      ++p_;
      if (!at_end() && is_digit(t_[p_])) return fail("invalid number");
    } else if (is_digit(t_[p_])) {
      while (!at_end() && is_digit(t_[p_])) ++p_;
    } else {
      return fail("invalid number");
    }
    if (!at_end() && t_[p_] == '.') {
      plain = false;
      ++p_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(t_[p_])) return fail("invalid number");
      while (!at_end() && is_digit(t_[p_])) ++p_;
    }
    if (!at_end() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      plain = false;
      ++p_;
      if (!at_end() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(t_[p_])) return fail("invalid number");
      while (!at_end() && is_digit(t_[p_])) ++p_;
    }
    // Only numbers read as floating point can overflow; short plain integers never do.
    if ((!plain || p_ - start > 19) && std::isinf(parse_double(t_.substr(start, p_ - start)))) {
      p_ = start;
      return fail("number out of range");
    }
    return true;
  }

  bool string() {
    ++p_;  // opening quote
    for (;;) {
      while (p_ < t_.size()) {
        const auto c = static_cast<unsigned char>(t_[p_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c >= 0x80) {
        const base::Decoded d = base::decode_utf8(t_, p_);
        if (d.cp == base::kReplacementChar && d.len == 1) return fail("invalid unicode code point");
        p_ += d.len;
        continue;
      }
      if (!escape()) return false;
    }
  }

  bool escape() {
    ++p_;  // backslash
    if (at_end()) return fail("EOF while parsing a string");
    switch (t_[p_]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++p_;
        return true;
      case 'u': break;
      default: return fail("invalid escape");
    }
    ++p_;
    const int unit = hex4();
    if (unit < 0) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) return true;
    if (p_ + 1 >= t_.size() || t_[p_] != '\\' || t_[p_ + 1] != 'u') {
      if (at_end()) return fail("EOF while parsing a string");
      return fail("unexpected end of hex escape");
    }
    p_ += 2;
    const int low = hex4();
    if (low < 0) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
    return true;
  }

  int hex4() {
    if (p_ + 4 > t_.size()) {
      p_ = t_.size();
      fail("EOF while parsing a string");
      return -1;
    }
    const int v = read_hex4(t_, p_);
    if (v < 0) {
      fail("invalid escape");
      return -1;
    }
    p_ += 4;
    return v;
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    ++p_;
    skip_ws();
    if (!at_end() && t_[p_] == ']') {
      ++p_;
      return true;
    }
    for (bool closed = false; !closed;) {
      if (!value(depth)) return false;
      if (const char* fault = separator(t_, p_, ']', closed)) return fail(fault);
    }
    return true;
  }

  bool object(int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    ++p_;
    skip_ws();
    if (!at_end() && t_[p_] == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (t_[p_] != '"') return fail("key must be a string");
      if (!string()) return false;
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (t_[p_] != ':') return fail("expected `:`");
      ++p_;
      if (!value(depth)) return false;
      bool closed = false;
      if (const char* fault = separator(t_, p_, '}', closed)) return fail(fault);
      if (closed) return true;
    }
  }

  std::string_view t_;
  std::size_t p_ = 0;
  std::string error_;
};

// End of the validated value starting exactly at pos.
std::size_t end_of(std::string_view text, std::size_t pos) { return *Validator(text).run(pos, false); }

// Rust-style debug quoting of a text, as type errors show strings.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
          out += "\\u{";
          out.append(buf, r.ptr);
          out += '}';
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// The shortest round-trip digits of f in positional notation, with ".0" when integral.
std::string float_text(double f) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  // digits d0 d1 d2 … stand for d0.d1d2… × 10^exponent
  const int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string located_error(std::string_view text, std::size_t pos, std::string_view message) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = std::min(pos, text.size());
  for (std::size_t k = 0; k < end; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  const std::size_t column = end - line_start + (pos < text.size() ? 1 : 0);
  return std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

const char* separator(std::string_view t, std::size_t& p, char close, bool& closed) {
  const bool list = close == ']';
  p = skip_ws_at(t, p);
  if (p >= t.size()) return list ? "EOF while parsing a list" : "EOF while parsing an object";
  if (t[p] == close) {
    ++p;
    closed = true;
    return nullptr;
  }
  if (t[p] != ',') return list ? "expected `,` or `]`" : "expected `,` or `}`";
  p = skip_ws_at(t, p + 1);
  if (p < t.size() && t[p] == close) return "trailing comma";
  return nullptr;
}

std::expected<void, std::string> validate(std::string_view text) {
  auto end = Validator(text).run(0, true);
  if (!end) return std::unexpected(std::move(end.error()));
  return {};
}

std::expected<std::size_t, std::string> skip_value(std::string_view text, std::size_t pos) {
  return Validator(text).run(pos, false);
}

std::string_view trim(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && is_ws(text[b])) ++b;
  while (e > b && is_ws(text[e - 1])) --e;
  return text.substr(b, e - b);
}

Type type_of(std::string_view value) {
  switch (value.front()) {
    case 'n': return Type::Null;
    case 't': case 'f': return Type::Bool;
    case '"': return Type::String;
    case '[': return Type::Array;
    case '{': return Type::Object;
    default: return Type::Number;
  }
}

std::vector<std::pair<std::string, std::string_view>> members(std::string_view object) {
  std::vector<std::pair<std::string, std::string_view>> out;
  std::size_t p = skip_ws_at(object, 1);
  if (object[p] == '}') return out;
  for (;;) {
    p = skip_ws_at(object, p);
    const std::size_t key_end = end_of(object, p);
    std::string key = unescape(object.substr(p, key_end - p));
    p = skip_ws_at(object, key_end) + 1;  // past ':'
    p = skip_ws_at(object, p);
    const std::size_t value_end = end_of(object, p);
    out.emplace_back(std::move(key), object.substr(p, value_end - p));
    p = skip_ws_at(object, value_end);
    if (object[p] == '}') return out;
    ++p;  // ','
  }
}

std::vector<std::string_view> elements(std::string_view array) {
  std::vector<std::string_view> out;
  std::size_t p = skip_ws_at(array, 1);
  if (array[p] == ']') return out;
  for (;;) {
    p = skip_ws_at(array, p);
    const std::size_t value_end = end_of(array, p);
    out.push_back(array.substr(p, value_end - p));
    p = skip_ws_at(array, value_end);
    if (array[p] == ']') return out;
    ++p;  // ','
  }
}

std::string unescape(std::string_view token) {
  std::string out;
  const std::string_view body = token.substr(1, token.size() - 2);
  out.reserve(body.size());
  for (std::size_t p = 0; p < body.size();) {
    const std::size_t next = body.find('\\', p);
    if (next == std::string_view::npos) {
      out.append(body.substr(p));
      break;
    }
    out.append(body.substr(p, next - p));
    const char kind = body[next + 1];
    p = next + 2;
    switch (kind) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t cp = static_cast<char32_t>(read_hex4(body, p));
        p += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          const auto low = static_cast<char32_t>(read_hex4(body, p + 2));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          p += 6;
        }
        base::append_utf8(out, cp);
        break;
      }
      default: out += kind;  // '"', '\\', '/'
    }
  }
  return out;
}

Number read_number(std::string_view number) {
  const bool negative = number.front() == '-';
  const std::string_view digits = number.substr(negative ? 1 : 0);
  const bool plain = digits.find_first_of(".eE") == std::string_view::npos;
  if (plain) {
    std::uint64_t magnitude = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (r.ec == std::errc()) {
      if (!negative) return Number{Number::Unsigned, magnitude};
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        return Number{Number::Signed, 0, static_cast<std::int64_t>(0 - magnitude)};
      }
    }
  }
  return Number{Number::Float, 0, 0, parse_double(number)};
}

std::string describe(std::string_view value) {
  switch (type_of(value)) {
    case Type::Null: return "null";
    case Type::Bool: return "boolean `" + std::string(value) + "`";
    case Type::String: return "string " + debug_quoted(unescape(value));
    case Type::Array: return "sequence";
    case Type::Object: return "map";
    case Type::Number: break;
  }
  const Number n = read_number(value);
  switch (n.kind) {
    case Number::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case Number::Signed: return "integer `" + std::to_string(n.i) + "`";
    case Number::Float: break;
  }
  return "floating point `" + float_text(n.f) + "`";
}

std::string invalid_type(std::string_view value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::expected<std::uint64_t, std::string> read_unsigned(std::string_view value, std::uint64_t max,
                                                        std::string_view expected) {
  if (type_of(value) != Type::Number) return std::unexpected(invalid_type(value, expected));
  const Number n = read_number(value);
  if (n.kind == Number::Float) return std::unexpected(invalid_type(value, expected));
  if (n.kind == Number::Signed || n.u > max) return std::unexpected(invalid_value(value, expected));
  return n.u;
}

std::expected<std::string, std::string> read_string(std::string_view value) {
  if (type_of(value) != Type::String) return std::unexpected(invalid_type(value, "a string"));
  return unescape(value);
}

std::expected<bool, std::string> read_bool(std::string_view value) {
  if (type_of(value) != Type::Bool) return std::unexpected(invalid_type(value, "a boolean"));
  return value.front() == 't';
}

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, k - run));
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

}  // namespace quorin::desktop::ipc::json
