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
  EXPECT_EQ(to_valid_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}
