// The text path: string arguments validated and unescaped by the vector scanner, and reply text
// written by the run-appending escaper, checked against the JSON library at the scanner's block
// boundaries, on long and all-escape strings, and on text that is not UTF-8.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/documents.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/json_text.hpp"
#include "ipc/raw_args.hpp"
#include "ipc_test_support.hpp"

namespace quorin::desktop::ipc {
namespace {

// The text of argument "a" in {"a": token}, or the reader's error.
std::string decoded(const std::string& token) {
  auto raw = RawArgs::parse("{\"a\":" + token + "}");
  if (!raw) return "error: " + raw.error();
  const RawArgs::Entry* entry = raw->find("a");
  return entry && entry->text ? std::string(*entry->text) : "(no text)";
}

std::string reference(const std::string& token) { return nlohmann::json::parse(token).get<std::string>(); }

std::string lenient_dump(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string escaped(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

TEST(TextPath, DecodesEscapesWhereverTheyFallInTheScannersBlocks) {
  // Escapes and multi-byte characters placed to straddle each 16-byte block edge.
  const std::string pieces[] = {"\\n", "\\\"", "\\\\", "\\/", "\\u00e9", "\\u0000", "\\ud83d\\ude00", "é", "€", "😀", "\x7f"};
  for (const std::string& piece : pieces) {
    for (std::size_t lead = 0; lead < 40; ++lead) {
      const std::string token = "\"" + std::string(lead, 'x') + piece + "tail\"";
      ASSERT_EQ(decoded(token), reference(token)) << token;
    }
  }
  const std::pair<std::string, std::string> cases[] = {
      {"\"\"", ""},
      {std::string("\"") + std::string(300, 'a') + "\"", std::string(300, 'a')},
  };
  for (const auto& [token, text] : cases) EXPECT_EQ(decoded(token), text);
  std::string all_escapes = "\"";
  for (int k = 0; k < 200; ++k) all_escapes += (k % 3 == 0) ? "\\n" : (k % 3 == 1) ? "\\u20ac" : "\\ud834\\udd1e";
  all_escapes += '"';
  EXPECT_EQ(decoded(all_escapes), reference(all_escapes));
}

TEST(TextPath, RefusesBadStringsAtTheirPlaceAcrossBlockEdges) {
  // Each fault sits at byte 15, 16 or 17 of the string, around the first block edge; the column
  // counts from the start of {"a":".
  for (std::size_t lead : {15u, 16u, 17u}) {
    const std::string x(lead, 'x');
    const std::string column = std::to_string(6 + lead + 1);
    EXPECT_EQ(decoded("\"" + x + "\tz\""),
              "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + column);
    EXPECT_EQ(decoded("\"" + x + "\xff\""), "error: invalid unicode code point at line 1 column " + column);
    EXPECT_EQ(decoded("\"" + x + "\xe2\x82\""), "error: invalid unicode code point at line 1 column " + column);
    EXPECT_EQ(decoded("\"" + x + "\\q\""),
              "error: invalid escape at line 1 column " + std::to_string(6 + lead + 2));
    EXPECT_EQ(decoded("\"" + x + "\\udc00\""),
              "error: lone leading surrogate in hex escape at line 1 column " + std::to_string(6 + lead + 7));
  }
  EXPECT_EQ(decoded("\"abc"), "error: EOF while parsing a string at line 1 column 10");
}

TEST(TextPath, SixteenMebibyteStringsDecodeAndEncode) {
  std::string text;
  text.reserve(16 << 20);
  while (text.size() < (16u << 20)) text += "Plain words, \"quoted\", a tab\tand é€😀 here.\n";
  const std::string token = lenient_dump(text);
  EXPECT_TRUE(decoded(token) == text);
  EXPECT_TRUE(escaped(text) == token);
  const std::string plain(16 << 20, 'p');
  EXPECT_TRUE(decoded("\"" + plain + "\"") == plain);
}

TEST(TextPath, EscapesRepliesAsTheLibraryDumpsThem) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::string cases[] = {
      "",
      "plain",
      controls + "\"\\\x7f/",
      std::string(200, '"'),
      // Not UTF-8: a stray continuation byte, a cut sequence before text and at the end, an
      // overlong form, a surrogate, past U+10FFFF, bytes that never start a sequence.
      "a\x80z",
      "\xe2\x82z\xe2\x82",
      "\xe0\x80\xaf",
      "\xc0\xaf",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\xf0\x9f\x98",
      "\xfe\xff",
  };
  for (const std::string& text : cases) EXPECT_EQ(escaped(text), lenient_dump(text)) << text;
  for (std::size_t lead = 0; lead < 40; ++lead) {
    for (const std::string piece : {"\n", "\"", "é", "😀", "\xf0\x9f", "\x01"}) {
      const std::string text = std::string(lead, 'x') + piece + "yz";
      ASSERT_EQ(escaped(text), lenient_dump(text)) << lead;
    }
  }
}

TEST(TextPath, TextWithoutEscapesReachesTheBodyAsAViewOfTheRequest) {
  auto state = make_app_state(audio::AudioSender{});
  Runtime runtime(1, 1);
  CommandTable table = CommandTable::surface();
  const char* seen = nullptr;
  std::string seen_text;
  table.bind("render_fragment", [&](Args& args, CommandContext&) -> Outcome {
    seen = args.text_view("text").data();
    seen_text = std::string(args.text_view("text"));
    return Json(nullptr);
  });
  Dispatcher dispatcher(std::move(table), *state, runtime);
  const auto call = [&](std::string request) {
    const char* begin = request.data();
    const char* end = begin + request.size();
    auto raw = RawArgs::parse(std::move(request));
    dispatcher.invoke("render_fragment", std::move(*raw), std::make_shared<testing::RecordingResponder>());
    return seen >= begin && seen < end;
  };
  EXPECT_TRUE(call(R"({"text":")" + std::string(4096, 'a') + R"("})"));
  EXPECT_EQ(seen_text, std::string(4096, 'a'));
  EXPECT_FALSE(call(R"({"text":"line\none"})"));
  EXPECT_EQ(seen_text, "line\none");
}

TEST(TextPath, ARecordThatCannotBeWrittenIsAnsweredWithAnError) {
  auto state = make_app_state(audio::AudioSender{});
  Runtime runtime(1, 1);
  CommandTable table = CommandTable::surface();
  table.bind("analyze", [](Args&, CommandContext&) -> Outcome {
    return Streamed{16, [](std::string& out) {
                      out += "{\"blocks\":[";
                      throw std::bad_alloc();
                    }};
  });
  Dispatcher dispatcher(std::move(table), *state, runtime);
  auto responder = std::make_shared<testing::RecordingResponder>();
  dispatcher.invoke("analyze", *RawArgs::parse(R"({"source":"# A"})"), responder);
  EXPECT_EQ(responder->lines(),
            std::vector<std::string>{R"({"ok":false,"error":"analyze: internal error: std::bad_alloc"})"});
}

TEST(TextPath, TheStreamedAnalysisIsTheAnalysisRecordByteForByte) {
  const std::string note =
      "---\ntags: [a]\n---\n# Title \"quoted\"\n\n# Second\n#### Deep\n[x](#nowhere) [y][undefined] [](#title-quoted)\n\n"
      "[unused]: https://e.example\n\n```\n# not a heading\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n## Title \"quoted\"\n";
  const core::AnalysisResult result = core::analyze(note);
  ASSERT_FALSE(result.diagnostics.empty());
  EXPECT_EQ(encode_value(streamed_analysis(result)),
            core::to_json(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace
}  // namespace quorin::desktop::ipc
