#include "ipc/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ipc/huge_pages.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quorin/base/utf8.hpp"

namespace quorin::desktop::ipc::json {

namespace {

// The first byte in [p, end) that is a quote, a backslash, a control character or, when
// kStopAtNonAscii, any byte from 0x80 up.
template <bool kStopAtNonAscii>
const char* find_special(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i last_control = _mm_set1_epi8(0x1F);
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, 0x00-0x1F and every byte from 0x80 up read as less than 0x20; unsigned, a byte is
    // a control character when raising it to 0x1F leaves 0x1F.
    const __m128i low = kStopAtNonAscii ? _mm_cmplt_epi8(v, space)
                                        : _mm_cmpeq_epi8(_mm_max_epu8(v, last_control), last_control);
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), low);
    if (const int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || (kStopAtNonAscii && c >= 0x80)) return p;
  }
  return end;
}

}  // namespace

const char* find_string_special(const char* p, const char* end) { return find_special<true>(p, end); }

const char* find_escape(const char* p, const char* end) { return find_special<false>(p, end); }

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

char* put_utf8(char* w, char32_t cp) {
  if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return w;
}

// A strtod over a bounded copy: the token is not NUL-terminated inside the request text.
double parse_double(std::string_view token) {
  std::string copy(token);
  return std::strtod(copy.c_str(), nullptr);
}

// One validating pass. Functions return false with error_ set; pos_ then marks the fault.
class Validator {
 public:
  explicit Validator(std::string_view text, DecodeBuffer* buffer = nullptr) : t_(text), buffer_(buffer) {}

  // The string token at pos: where it ends and its text.
  std::expected<StringToken, std::string> run_string(std::size_t pos) {
    p_ = pos;
    if (!string()) return std::unexpected(located(error_));
    return StringToken{p_, decoded_};
  }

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

  // With a decode buffer, the string's text is also produced in the same pass: a view of the token
  // when it has no escapes, else written into the buffer run by run.
  bool string() {
    const std::size_t body = ++p_;  // past the opening quote
    std::size_t run = body;         // start of the plain bytes not yet copied
    char* w = nullptr;              // write position once an escape was met (decoding only)
    char* first = nullptr;
    const char* const begin = t_.data();
    for (;;) {
      p_ = static_cast<std::size_t>(find_string_special(begin + p_, begin + t_.size()) - begin);
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(t_[p_]);
      if (c == '"') {
        if (w) {
          w = copy_run(w, run, p_);
          decoded_ = std::string_view(first, static_cast<std::size_t>(w - first));
          buffer_->commit(w);
        } else {
          decoded_ = t_.substr(body, p_ - body);
        }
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
      if (buffer_) {
        if (!w) w = first = buffer_->cursor();
        w = copy_run(w, run, p_);
      }
      if (!escape(w)) return false;
      run = p_;
    }
  }

  char* copy_run(char* w, std::size_t from, std::size_t to) const {
    std::memcpy(w, t_.data() + from, to - from);
    return w + (to - from);
  }

  // Validates one escape; writes its character at w (and moves w) when w is set.
  bool escape(char*& w) {
    ++p_;  // backslash
    if (at_end()) return fail("EOF while parsing a string");
    char simple = 0;
    switch (t_[p_]) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return fail("invalid escape");
    }
    if (simple) {
      ++p_;
      if (w) *w++ = simple;
      return true;
    }
    ++p_;
    const int unit = hex4();
    if (unit < 0) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    char32_t cp = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (p_ + 1 >= t_.size() || t_[p_] != '\\' || t_[p_ + 1] != 'u') {
        if (at_end()) return fail("EOF while parsing a string");
        return fail("unexpected end of hex escape");
      }
      p_ += 2;
      const int low = hex4();
      if (low < 0) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
    }
    if (w) w = put_utf8(w, cp);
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
  DecodeBuffer* buffer_;
  std::size_t p_ = 0;
  std::string error_;
  std::string_view decoded_;  // the last string's text (decoding only, or when it had no escapes)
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

std::expected<StringToken, std::string> scan_string(std::string_view text, std::size_t pos, DecodeBuffer& buffer) {
  return Validator(text, &buffer).run_string(pos);
}

char* DecodeBuffer::cursor() {
  if (!data_) {
    data_ = std::make_unique_for_overwrite<char[]>(capacity_ == 0 ? 1 : capacity_);
    prefer_huge_pages(data_.get(), capacity_);
  }
  return data_.get() + used_;
}

void DecodeBuffer::commit(const char* end) { used_ = static_cast<std::size_t>(end - data_.get()); }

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

namespace {

// The UTF-8 sequence at p: its length when valid, else minus the length of its longest beginning
// that could still have become valid (at least one byte), the part one U+FFFD replaces.
int utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned b0 = p[0];
  int len;
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k < len; ++k) {
    if (p + k >= end || p[k] < lo || p[k] > hi) return -k;
    lo = 0x80;
    hi = 0xBF;
  }
  return len;
}

// Escapes text[p, stop) at w; a UTF-8 sequence that starts before stop is finished past it.
char* escape_runs(const char*& p, const char* stop, const char* end, char* w) {
  static constexpr char kHex[] = "0123456789abcdef";
  while (p < stop) {
    const char* plain_end = find_string_special(p, stop);
    std::memcpy(w, p, static_cast<std::size_t>(plain_end - p));
    w += plain_end - p;
    p = plain_end;
    if (p == stop) break;
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      const int n = utf8_sequence(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
      if (n > 0) {
        std::memcpy(w, p, static_cast<std::size_t>(n));
        w += n;
        p += n;
      } else {
        std::memcpy(w, "\xEF\xBF\xBD", 3);
        w += 3;
        p += -n;
      }
      continue;
    }
    ++p;
    *w++ = '\\';
    switch (c) {
      case '"': *w++ = '"'; break;
      case '\\': *w++ = '\\'; break;
      case '\b': *w++ = 'b'; break;
      case '\f': *w++ = 'f'; break;
      case '\n': *w++ = 'n'; break;
      case '\r': *w++ = 'r'; break;
      case '\t': *w++ = 't'; break;
      default:
        std::memcpy(w, "u00", 3);
        w[3] = kHex[c >> 4];
        w[4] = kHex[c & 15];
        w += 5;
    }
  }
  return w;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  // One byte in becomes at most six out ("\u001f"); a sequence finished past a round's end adds
  // at most twelve. Each round takes as much text as surely fits in the room already reserved,
  // so the text is written in place, in runs, and the buffer grows only if escapes outrun the hint.
  constexpr std::size_t kMaxOut = 6, kSlack = 16;
  out.reserve(out.size() + quoted_size_hint(text.size()));
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    std::size_t room = out.capacity() - out.size();
    if (room < kSlack + 8 * kMaxOut) {
      out.reserve(out.size() + quoted_size_hint(static_cast<std::size_t>(end - p)) + kSlack + 8 * kMaxOut);
      room = out.capacity() - out.size();
    }
    const std::size_t take = std::min(static_cast<std::size_t>(end - p), (room - kSlack) / kMaxOut);
    const std::size_t old = out.size();
    out.resize_and_overwrite(old + take * kMaxOut + kSlack, [&](char* data, std::size_t) {
      return static_cast<std::size_t>(escape_runs(p, p + take, end, data + old) - data);
    });
  }
  out.push_back('"');
}

}  // namespace quorin::desktop::ipc::json
