#include "quorin/base/case_split.hpp"

#include <unicode/uchar.h>

#include "quorin/base/utf8.hpp"

namespace quorin::base {
namespace {

constexpr char32_t kCapitalSigma = U'\u03A3';

bool closes_case_context(char32_t cp) {
  return cp != kCapitalSigma && !u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_CASE_IGNORABLE);
}

}  // namespace

bool lower_case_splits_at(std::string_view text, std::size_t at) {
  std::size_t before = at - 1;
  while (before > 0 && !is_char_boundary(text, before)) --before;
  return closes_case_context(decode_utf8(text, before).cp) && closes_case_context(decode_utf8(text, at).cp);
}

}  // namespace quorin::base
