#pragma once
// Reading JSON text in place: validation with a strict reader's messages, and walking the members
// and elements of values already validated, without building a tree. The argument decoders and the
// record readers are built on it; their messages follow the wording of a strict JSON reader that
// deserialises from a parsed value ("invalid type: string \"a\", expected u8").
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorin::desktop::ipc::json {

enum class Type { Null, Bool, Number, String, Array, Object };

// Nesting deeper than this is refused ("recursion limit exceeded").
inline constexpr int kMaxDepth = 128;

// Checks that `text` holds exactly one JSON value, with only JSON white space around it. The error
// reads like "expected value at line 1 column 3".
std::expected<void, std::string> validate(std::string_view text);

// The first byte in [p, end) that ends a plain run inside a JSON string: a quote, a backslash, a
// control character or any byte from 0x80 up (to be checked as UTF-8); `end` when there is none.
// Sixteen bytes at a time where the processor allows.
const char* find_string_special(const char* p, const char* end);
// The first byte in [p, end) that a JSON string token must escape: a quote, a backslash or a
// control character; bytes from 0x80 up pass, for text already known to be UTF-8. `end` when there
// is none. Sixteen bytes at a time where the processor allows.
const char* find_escape(const char* p, const char* end);

// Where the unescaped strings of one request text are written: a single buffer the size of the
// text (no string's text is longer than its token), allocated when the first escape is met.
class DecodeBuffer {
 public:
  explicit DecodeBuffer(std::size_t capacity) : capacity_(capacity) {}
  char* cursor();                 // where the next string's text goes
  void commit(const char* end);   // that text ends at `end`

 private:
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::unique_ptr<char[]> data_;
};

struct StringToken {
  std::size_t end;        // just past the closing quote
  std::string_view text;  // the token's own bytes when it has no escapes, else in the decode buffer
};

// Validates the string token at text[pos] (an opening quote) and resolves its escapes in the same
// pass. The buffer must have been made for `text` (or a longer text holding it).
std::expected<StringToken, std::string> scan_string(std::string_view text, std::size_t pos, DecodeBuffer& buffer);

// A parse error at a byte offset: "<message> at line L column C".
std::string located_error(std::string_view text, std::size_t pos, std::string_view message);

// Validates the value that starts at text[pos] (white space before it allowed) and returns the
// offset just past it; trailing text is not looked at.
std::expected<std::size_t, std::string> skip_value(std::string_view text, std::size_t pos);

// After an element or member: skips the ',' (and the white space after it) or the closing
// bracket (then `closed` is set). Returns the parser's message on a fault, pos marking it.
const char* separator(std::string_view text, std::size_t& pos, char close, bool& closed);

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
std::string_view trim(std::string_view text);

// The functions below take the text of one validated value, without surrounding white space.
Type type_of(std::string_view value);

// Members in document order, keys unescaped, values as raw text (duplicates kept).
std::vector<std::pair<std::string, std::string_view>> members(std::string_view object);
std::vector<std::string_view> elements(std::string_view array);

// The text of a string token, escapes resolved.
std::string unescape(std::string_view string_token);

struct Number {
  enum Kind { Unsigned, Signed, Float } kind;
  std::uint64_t u = 0;  // Unsigned
  std::int64_t i = 0;   // Signed (always negative)
  double f = 0;         // Float: fractions, exponents, -0 and integers beyond 64 bits
};
Number read_number(std::string_view number);

// A value as the reader names it in a type error: "null", "boolean `true`", "integer `5`",
// "floating point `1.0`", "string \"a\"", "sequence", "map".
std::string describe(std::string_view value);
std::string invalid_type(std::string_view value, std::string_view expected);
std::string invalid_value(std::string_view value, std::string_view expected);

// Unsigned integers of a given width, with the reader's messages ("invalid value: integer `-1`,
// expected u32", "invalid type: floating point `14.5`, expected u32").
std::expected<std::uint64_t, std::string> read_unsigned(std::string_view value, std::uint64_t max,
                                                        std::string_view expected);
std::expected<std::string, std::string> read_string(std::string_view value);
std::expected<bool, std::string> read_bool(std::string_view value);

// A JSON string token for text: quotes, backslashes and control characters escaped (\b \f \n \r
// \t, others as \u00xx), everything else copied in runs; each invalid UTF-8 sequence (its longest
// valid beginning, or one byte) becomes U+FFFD. The same text as the JSON library's lenient dump.
void append_quoted(std::string& out, std::string_view text);

// An upper estimate of append_quoted's length for text of this size in usual notes, so a reply can
// be reserved once; text with many escapes may still grow the buffer.
inline std::size_t quoted_size_hint(std::size_t size) { return size + size / 8 + 2; }

}  // namespace quorin::desktop::ipc::json
