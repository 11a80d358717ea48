#pragma once
// Where a text may be cut so that its pieces, lower-cased one by one, join into the lower-case form
// of the whole: the root locale maps every character on its own except the capital sigma, which
// becomes "ς" at a word's end and "σ" elsewhere, judged by the nearest letters on either side past
// any case-ignorable characters (apostrophes, combining marks and the like).
#include <cstddef>
#include <string_view>

namespace quorin::base {

// True when the characters on both sides of byte `at` (a character boundary inside valid UTF-8
// text, with a character on each side) are neither case-ignorable nor a capital sigma: no sigma's
// view of its neighbours then crosses the cut.
bool lower_case_splits_at(std::string_view text, std::size_t at);

}  // namespace quorin::base
