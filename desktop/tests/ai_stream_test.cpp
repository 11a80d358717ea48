// Cutting a streamed body into lines and reading pieces from lines.
#include <gtest/gtest.h>

#include "ai/stream.hpp"

namespace quorin::desktop::ai {
namespace {

// Feeds the frames in order and then calls finish(), which hands out a last line that had no line
// feed. Each line is copied into a string of its own.
std::vector<std::string> lines_of(const std::vector<std::string_view>& frames) {
  std::vector<std::string> lines;
  const LineSplitter::LineFn collect = [&](std::string_view line) { lines.emplace_back(line); };
  LineSplitter splitter;
  for (const std::string_view frame : frames) splitter.feed(frame, collect);
  splitter.finish(collect);
  return lines;
}

TEST(LineSplitter, GivesTheSameLinesHoweverTheBodyIsFramed) {
  // CR LF and bare LF endings, blank lines, two- and four-byte characters, an invalid byte, and a
  // last line without a line feed.
  const std::string body =
      "data: {\"a\":\"\xc3\xa9t\xc3\xa9\"}\r\n\r\n"
      "  data: \xf0\x9f\x8e\xb5 \n"
      "\n\r\n"
      "x\xff" "y\r\n"
      "last \xe2\x82\xac";
  // Lines arrive trimmed at both ends and blank ones are left out, so six line feeds and an
  // unfinished line yield only four entries. The invalid byte 0xff is replaced by U+FFFD, written
  // here as its three UTF-8 bytes.
  const std::vector<std::string> expected{
      "data: {\"a\":\"\xc3\xa9t\xc3\xa9\"}",
      "data: \xf0\x9f\x8e\xb5",
      "x\xef\xbf\xbdy",
      "last \xe2\x82\xac",
  };
  const std::string_view all(body);
  EXPECT_EQ(lines_of({all}), expected);
  // The cuts include both ends, which makes one frame empty, and also fall between CR and LF and
  // inside multi-byte characters. A splitter that decoded or trimmed each frame by itself would
  // fail at some of them.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    EXPECT_EQ(lines_of({all.substr(0, cut), all.substr(cut)}), expected) << "cut at " << cut;
  }
  std::vector<std::string_view> bytes;
  // One byte per frame is the extreme case: no character longer than a byte arrives whole.
  for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(all.substr(i, 1));
  EXPECT_EQ(lines_of(bytes), expected);
}

TEST(LineSplitter, HandsOutALineAsSoonAsItsLineFeedArrives) {
  std::vector<std::string> lines;
  const LineSplitter::LineFn collect = [&](std::string_view line) { lines.emplace_back(line); };
  LineSplitter splitter;
  // "one" is handed out during this call, while "tw" is held back until the next frame completes
  // it.
  splitter.feed("one\ntw", collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"one"}));
  splitter.feed("o\n", collect);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  splitter.finish(collect);
  // The last frame ended with a line feed, so nothing is left over and finish() must not add an
  // empty line.
  EXPECT_EQ(lines.size(), 2u);
}

// The cap of 8 counts the bytes of a line before its line feed, including a carriage return:
// "12345678" passes, "5678\r" after "1234" makes 9 and fails. It applies to each line and not to
// the total, so four short lines in a 20-byte frame pass. Lines completed before the refusal have
// already been handed out, which is why "ab" is expected.
TEST(LineSplitter, RefusesALineLongerThanItsCap) {
  const struct {
    std::vector<std::string_view> frames;
    bool accepted;
    std::vector<std::string> lines;
  } cases[] = {
      {{"12345678\n", "1234"}, true, {"12345678", "1234"}},
      {{"1234", "5678\r\n"}, false, {}},  // the carriage return counts
      {{"12345678"}, true, {"12345678"}},
      {{"1234", "56789"}, false, {}},  // refused before its line feed comes
      {{"ab\n123456789\ncd\n"}, false, {"ab"}},
      {{"1234\n1234\n1234\n1234\n"}, true, {"1234", "1234", "1234", "1234"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    const LineSplitter::LineFn collect = [&](std::string_view line) { lines.emplace_back(line); };
    LineSplitter splitter(8);
    bool accepted = true;
    // The && stops feeding at the first refusal, so the check after the loop makes the first call
    // on a splitter that has refused.
    for (const std::string_view frame : c.frames) accepted = accepted && splitter.feed(frame, collect);
    // Skipped after a refusal, so `lines` shows only what feed() handed out.
    if (accepted) splitter.finish(collect);
    EXPECT_EQ(accepted, c.accepted) << c.frames[0];
    EXPECT_EQ(lines, c.lines) << c.frames[0];
    if (!accepted) {
      EXPECT_FALSE(splitter.feed("x\n", collect)) << "nothing more is taken after a refusal";
    }
  }
}

TEST(ParseStreamLine, TakesThePieceEachProviderSends) {
  // No piece is different from an empty piece: an Ollama line with empty content gives "", while a
  // line without content gives this.
  const std::optional<std::string> none;
  // Ollama lines are bare JSON with nothing before or after. The other providers need a lower-case
  // "data:", with or without a space behind it. Claude's kind of event is read from the type
  // inside the JSON, and the "event:" line gives nothing. Gemini gives the first part only, "G"
  // and not "GH", unlike the one-shot reply, which joins the parts. An unknown provider gives
  // nothing, whatever the line holds.
  const struct {
    std::string provider;
    std::string line;
    std::optional<std::string> piece;
  } cases[] = {
      {"ollama", R"({"message":{"role":"assistant","content":"Hi"},"done":false})", "Hi"},
      {"ollama", R"({"message":{"content":""}})", ""},
      {"ollama", R"({"message":{"content":"Hi"}} {"x":1})", none},
      {"ollama", R"(data: {"message":{"content":"Hi"}})", none},
      {"ollama", R"({"done":true})", none},
      {"openai", R"(data: {"choices":[{"delta":{"content":"A"}}]})", "A"},
      {"openai-compat", R"(data:{"choices":[{"delta":{"content":"A"}}]})", "A"},
      {"openai", R"(data: {"choices":[]})", none},
      {"openai", R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", none},
      {"openai", R"(data: {"error":{"message":"quota"}})", none},
      {"openai", "data: [DONE]", none},
      {"openai", "data:[DONE]", none},
      {"openai", "data:   [DONE]", none},
      {"openai", R"(Data: {"choices":[{"delta":{"content":"A"}}]})", none},
      {"openai", R"(DATA: {"choices":[{"delta":{"content":"A"}}]})", none},
      {"openai", ": keep-alive", none},
      {"openai", "data: {not json", none},
      {"claude", R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"C"}})", "C"},
      {"claude", R"(data: {"type":"content_block_start","content_block":{"type":"text","text":"X"}})", none},
      {"claude", R"(data: {"type":"message_delta","delta":{"text":"X"}})", none},
      {"claude", "event: content_block_delta", none},
      {"gemini", R"(data: {"candidates":[{"content":{"parts":[{"text":"G"},{"text":"H"}]}},{"x":1}]})", "G"},
      {"gemini", R"(data: {"candidates":[{"content":{"parts":[]}}]})", none},
      {"gemini", R"(data: {"candidates":[{"content":{"parts":[{"text":7}]}}]})", none},
      {"OpenAI", R"(data: {"choices":[{"delta":{"content":"A"}}]})", none},
      {"", R"({"message":{"content":"Hi"}})", none},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stream_line(c.provider, c.line), c.piece) << c.provider << " " << c.line;
}

}  // namespace
}  // namespace quorin::desktop::ai
