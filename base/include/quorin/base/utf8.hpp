#pragma once
// UTF-8 helpers. Byte offsets are the unit everywhere in the native layer; these functions never
// allocate unless they return a string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::base {

inline constexpr char32_t kReplacementChar = U'\uFFFD';

struct Decoded {
  char32_t cp;       // U+FFFD for an invalid sequence
  std::size_t len;   // bytes consumed: 1 for an invalid sequence
};

// Decodes the scalar value starting at byte i (i < s.size()).
Decoded decode_utf8(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// True at 0, at s.size() and before every byte that is not a continuation byte.
inline bool is_char_boundary(std::string_view s, std::size_t i) {
  if (i == 0 || i == s.size()) return true;
  if (i > s.size()) return false;
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

void append_utf8(std::string& out, char32_t cp);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_chars(std::string_view s);

// The first max_chars scalar values of s (all of s when it has fewer).
std::string_view take_chars(std::string_view s, std::size_t max_chars);

// Each invalid sequence becomes one U+FFFD: the longest start of a valid sequence that it holds,
// or else its single byte, as browsers and ICU decode. Every lossy text in the program uses this.
std::string to_valid_utf8_lossy(std::string_view s);

}  // namespace quorin::base
