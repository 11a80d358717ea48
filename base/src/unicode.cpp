#include "quorin/base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <memory>
#include <stdexcept>

#include "quorin/base/utf8.hpp"

namespace quorin::base {
namespace {

using CaseMapPtr = std::unique_ptr<UCaseMap, decltype(&ucasemap_close)>;

// The root locale ("") keeps the mapping independent of the user's language settings.
UCaseMap* root_case_map() {
  thread_local CaseMapPtr map = [] {
    UErrorCode status = U_ZERO_ERROR;
    CaseMapPtr m(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), &ucasemap_close);
    if (U_FAILURE(status)) throw std::runtime_error("ICU case map unavailable");
    return m;
  }();
  return map.get();
}

template <class Fn>
std::string map_case(std::string_view in, Fn fn) {
  if (in.empty()) return {};
  std::string valid = to_valid_utf8_lossy(in);
  std::string out(valid.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = fn(root_case_map(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                         static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error("ICU case mapping failed");
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  throw std::runtime_error("ICU case mapping failed");
}

bool white(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

}  // namespace

std::string to_lower(std::string_view utf8) { return map_case(utf8, ucasemap_utf8ToLower); }
std::string to_upper(std::string_view utf8) { return map_case(utf8, ucasemap_utf8ToUpper); }

bool is_white_space(char32_t cp) { return white(cp); }
bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }
bool is_numeric(char32_t cp) {
  const int8_t t = u_charType(static_cast<UChar32>(cp));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const Decoded d = decode_utf8(s, i);
    if (!white(d.cp)) break;
    i += d.len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && !is_char_boundary(s, start)) --start;
    const Decoded d = decode_utf8(s, start);
    if (d.len != end - start || !white(d.cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

}  // namespace quorin::base
