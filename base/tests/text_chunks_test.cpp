#include "quorin/base/text_chunks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "quorin/base/case_split.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::base {
namespace {

struct Pieces {
  std::vector<std::string> texts;
  std::vector<std::uint64_t> offsets;
  std::size_t buffer_after = 0;
};

Pieces pieces_of(const std::string& content, std::size_t buffer_bytes, std::uint64_t from = 0,
                 TextChunks::CutRule rule = nullptr) {
  char name[] = "/tmp/text-chunks-XXXXXX";
  const int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  std::ofstream(name, std::ios::binary) << content;
  auto file = open_regular_file(name);
  EXPECT_TRUE(file.has_value());
  ReadBuffer buffer(buffer_bytes);
  TextChunks chunks(*file, buffer, from, rule);
  Pieces out;
  for (;;) {
    auto piece = chunks.next();
    EXPECT_TRUE(piece.has_value());
    if (!piece || !*piece) break;
    out.texts.emplace_back((*piece)->text);
    out.offsets.push_back((*piece)->offset);
  }
  out.buffer_after = buffer.size();
  ::unlink(name);
  return out;
}

// Pieces end after a line feed where the buffer holds one; a longer line is cut between two
// characters, never between a carriage return and its line feed. Together they are the file.
TEST(TextChunks, PiecesEndAtLineEndsOrBetweenCharactersAndJoinIntoTheFile) {
  const std::string content = "ab\ncd\r\nune ligne trop longue, été comme hiver\r\n\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5\xF0\x9F\x8E\xB5 end";
  for (const std::size_t buffer : {8u, 9u, 10u, 16u, 1024u}) {
    const Pieces p = pieces_of(content, buffer);
    std::string joined;
    for (std::size_t k = 0; k < p.texts.size(); ++k) {
      const std::string& t = p.texts[k];
      EXPECT_EQ(p.offsets[k], joined.size());
      EXPECT_LE(t.size(), buffer);
      joined += t;
      if (k + 1 == p.texts.size()) continue;
      EXPECT_TRUE(is_char_boundary(content, joined.size())) << buffer << ": " << t;
      EXPECT_NE(t.back(), '\r') << buffer << ": " << t;
      if (t.find('\n') != std::string::npos) {
        EXPECT_EQ(t.back(), '\n') << buffer << ": " << t;
      }
    }
    EXPECT_EQ(joined, content) << buffer;
  }
  const Pieces from = pieces_of(content, 1024, 3);
  ASSERT_EQ(from.texts.size(), 1u);
  EXPECT_EQ(from.texts[0], content.substr(3));
  EXPECT_EQ(from.offsets[0], 3u);
  EXPECT_TRUE(pieces_of("", 8).texts.empty());
}

// A capital sigma lowers by its neighbours, so a line of them and apostrophes has no place where
// the search may cut it: the buffer grows until the line fits.
TEST(TextChunks, TheBufferGrowsWhereTheRuleAllowsNoCut) {
  std::string line;
  for (int k = 0; k < 40; ++k) line += "\u03A3'";
  const Pieces p = pieces_of(line + "\n" + std::string(200, 'x'), 8, 0, &lower_case_splits_at);
  ASSERT_GE(p.texts.size(), 2u);
  EXPECT_EQ(p.texts[0], line + "\n");
  EXPECT_GE(p.buffer_after, line.size());
  // Between two letters it may.
  const Pieces letters = pieces_of("\u03A3\u03A3ab\u03A3\u03A3\u03A3\u03A3\u03A3", 12, 0, &lower_case_splits_at);
  ASSERT_GE(letters.texts.size(), 2u);
  EXPECT_EQ(letters.texts[0], "\u03A3\u03A3a");
}

}  // namespace
}  // namespace quorin::base
