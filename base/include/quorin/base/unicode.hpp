#pragma once
// Unicode properties and full case mapping through ICU's root locale, never the user's locale.
#include <string>
#include <string_view>

namespace quorin::base {

// Full case mapping (one character may map to several, "ß" → "SS").
std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);

bool is_white_space(char32_t cp);   // the White_Space property
bool is_alphabetic(char32_t cp);    // the Alphabetic property
bool is_numeric(char32_t cp);       // general categories Nd, Nl and No
inline bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }

// The 32 ASCII punctuation characters, ! to / : to @ [ to ` { to ~: the ones a backslash escapes
// in Markdown.
constexpr bool is_ascii_punctuation(char32_t cp) {
  return (cp >= '!' && cp <= '/') || (cp >= ':' && cp <= '@') || (cp >= '[' && cp <= '`') || (cp >= '{' && cp <= '~');
}

// Strips leading and trailing White_Space characters.
std::string_view trim(std::string_view utf8);
std::string_view trim_start(std::string_view utf8);
std::string_view trim_end(std::string_view utf8);

}  // namespace quorin::base
