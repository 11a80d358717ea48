#include "quorin/base/utf8.hpp"

#include <gtest/gtest.h>

using namespace quorin::base;

TEST(Utf8, ValidityTable) {
  struct Case { std::string text; bool valid; };
  const Case cases[] = {
      {"", true},           {"plain", true},          {"\xC3\xA9", true},      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},      {"\xC0\x80", false},      {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xFF", false},      {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, BoundariesCountsAndTruncation) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";  // a é 😀
  EXPECT_TRUE(is_char_boundary(s, 1));
  EXPECT_FALSE(is_char_boundary(s, 2));
  EXPECT_TRUE(is_char_boundary(s, 3));
  EXPECT_FALSE(is_char_boundary(s, 5));
  EXPECT_TRUE(is_char_boundary(s, s.size()));
  EXPECT_FALSE(is_char_boundary(s, s.size() + 1));
  EXPECT_EQ(count_chars(s), 3u);
  EXPECT_EQ(take_chars(s, 2), "a\xC3\xA9");
  EXPECT_EQ(take_chars(s, 9), s);
  std::string out;
  for (char32_t cp : {U'a', U'\u00E9', U'\U0001F600'}) append_utf8(out, cp);
  EXPECT_EQ(out, s);
}

// One U+FFFD per invalid stretch: the longest start of a valid sequence, or else one byte.
TEST(Utf8, LossyReplacementPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82\x41", r + "A"},                      // a cut three-byte sequence
      {"\xF0\x9F\x98" "x", r + "x"},                   // a cut four-byte sequence
      {"\xF0\x9F", r},                                  // cut at the end of the text
      {"\x80\x80", r + r},                              // lone continuation bytes, one each
      {"\xC0\xAF", r + r},                              // C0 never starts a sequence
      {"\xE0\x80\xAF", r + r + r},                     // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", r + r + r},                     // surrogate: ED needs 80..9F next
      {"\xF4\x90\x80\x80", r + r + r + r},            // past U+10FFFF
      {"\xF5\x80", r + r},
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // a cut sequence, then a whole one
      {"\xC3\xA9" + r + "\xC3", "\xC3\xA9" + r + r},   // a stored U+FFFD stays as it is
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8_lossy(c.in), c.out) << c.in;
}
