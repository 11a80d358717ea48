#include "quorin/base/unicode.hpp"

#include <gtest/gtest.h>

using namespace quorin::base;

TEST(Unicode, FullCaseMappingIgnoresLocale) {
  EXPECT_EQ(to_lower("x.MAR\u212ADOWN"), "x.markdown");  // KELVIN SIGN lower-cases to k
  EXPECT_EQ(to_upper("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");               // root locale, not Turkish
  EXPECT_EQ(to_lower("\u0930\u093E\u0917"), "\u0930\u093E\u0917");
  EXPECT_EQ(to_lower(""), "");
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_TRUE(is_alphabetic(U'\u093E'));  // Devanagari vowel sign AA
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_TRUE(is_numeric(U'\u00BD'));     // No
  EXPECT_TRUE(is_numeric(U'\u2163'));     // Nl
  EXPECT_TRUE(is_alphanumeric(U'7'));
  EXPECT_EQ(trim("\u3000 a b\t\n"), "a b");
  EXPECT_EQ(trim_start("  x "), "x ");
  EXPECT_EQ(trim_end("  x \u00A0"), "  x");
}
