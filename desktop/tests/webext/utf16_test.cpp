// Texts between the page's UTF-16 strings and the lane's UTF-8: sequences of every length around
// the sixteen-byte runs taken at once, invalid UTF-8 replaced as the shared reader replaces it,
// and lone surrogates.
#include "webext/utf16.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorin/base/utf8.hpp"

namespace quorin::desktop::webext {
namespace {

std::u16string to_utf16(std::string_view utf8) {
  std::vector<std::uint16_t> out(utf8.size());
  out.resize(utf8_to_utf16(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), out.data()));
  return {out.begin(), out.end()};
}

std::string to_utf8(std::u16string_view utf16) {
  const auto* in = reinterpret_cast<const std::uint16_t*>(utf16.data());
  std::string out(utf16.size() * 3, '\0');
  out.resize(utf16_to_utf8(in, utf16.size(), reinterpret_cast<std::uint8_t*>(out.data())));
  EXPECT_EQ(out.size(), utf8_length(in, utf16.size()));
  return out;
}

// The reference: valid UTF-8, decoded one scalar value at a time.
std::u16string reference_utf16(std::string_view valid_utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < valid_utf8.size();) {
    const base::Decoded d = base::decode_utf8(valid_utf8, i);
    if (d.cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((d.cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((d.cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(d.cp);
    }
    i += d.len;
  }
  return out;
}

TEST(LaneUtf16, ValidTextRoundTripsWithEachSequenceAtEveryOffset) {
  for (const std::string sequence : {"a", "\xC3\xA9", "\xE0\xA4\xB0", "\xF0\x9F\x98\x80", "\x7F", "\xEF\xBF\xBD"}) {
    for (std::size_t at = 0; at < 40; ++at) {
      const std::string text = std::string(at, 'x') + sequence + std::string(20, 'y') + sequence;
      const std::u16string units = to_utf16(text);
      EXPECT_EQ(units, reference_utf16(text)) << "at " << at;
      EXPECT_EQ(to_utf8(units), text) << "at " << at;
    }
  }
  EXPECT_EQ(to_utf16(""), u"");
  EXPECT_EQ(to_utf8(u""), "");
}

TEST(LaneUtf16, InvalidUtf8BecomesReplacementCharactersAsTheSharedReaderHasIt) {
  const struct {
    std::string name, bytes;
  } cases[] = {
      {"stray continuation", "a\x80" "b"},
      {"truncated at the end", std::string(20, 'a') + "\xE0\xA4"},
      {"truncated before ASCII", "\xF0\x9F\x98" "abc"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead bytes that never start anything", "\xF5\xFF\xFE"},
      {"invalid inside a sixteen-byte run", std::string(7, 'a') + "\xC3" + std::string(20, 'b')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf16(c.bytes), reference_utf16(base::to_valid_utf8_lossy(c.bytes))) << c.name;
  }
}

TEST(LaneUtf16, RandomBytesReadAsTheSharedReaderReadsThem) {
  std::mt19937 random(20);
  const std::string alphabet[] = {"a",    " ",    "\xC3", "\xA9", "\xE0", "\xA4", "\xB0",
                                  "\xF0", "\x9F", "\x98", "\x80", "\xED", "\xFF"};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 64);
    for (int k = 0; k < length; ++k) bytes += alphabet[random() % std::size(alphabet)];
    EXPECT_EQ(to_utf16(bytes), reference_utf16(base::to_valid_utf8_lossy(bytes))) << round;
  }
}

TEST(LaneUtf16, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(to_utf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_utf8(u"\xDC00\xD83D\xDE00\xD83D"), "\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD");
  const std::u16string long_text = std::u16string(12, u'x') + u'\xDFFF' + std::u16string(12, u'y');
  EXPECT_EQ(to_utf8(long_text), std::string(12, 'x') + "\xEF\xBF\xBD" + std::string(12, 'y'));
}

}  // namespace
}  // namespace quorin::desktop::webext
