/*
 * Checks how bytes and replies are turned into JSON text and back. scan_byte_array reads an array
 * of integers from 0 to 255 or explains what is wrong, encode_byte_array writes the compact form,
 * and encode_reply_line wraps a value or an error. The tests compare exact texts, so a change in
 * wording or spacing shows up here.
 */
#include <gtest/gtest.h>

#include <random>

#include "ipc/raw_args.hpp"
#include "ipc/transport.hpp"

namespace quorin::desktop::ipc {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

TEST(ByteArray, ScansArraysOfBytes) {
  const std::pair<const char*, Bytes8> cases[] = {
      {"[]", {}},
      {" [ ] ", {}},
      {"[0,255]", {0, 255}},
      {"[ 1 ,\n2\t,3 ]", {1, 2, 3}},
      {"[0,10,99,100,200]", {0, 10, 99, 100, 200}},
  };
  for (const auto& [text, bytes] : cases) {
    auto scanned = scan_byte_array(text);
    ASSERT_TRUE(scanned) << text << ": " << scanned.error();
    EXPECT_EQ(*scanned, bytes) << text;
  }
}

TEST(ByteArray, RefusesWhatIsNotAByte) {
  // Broken syntax is reported before a bad value: "[256,]" complains about the comma and not about
  // 256. Among several bad values the first one counts. A number written with a point or an
  // exponent is refused even when it is whole, and 2e0 is reported as 2.0.
  const std::pair<const char*, const char*> cases[] = {
      {"[256]", "invalid value: integer `256`, expected u8"},
      {"[1,-1]", "invalid value: integer `-1`, expected u8"},
      {"[1000]", "invalid value: integer `1000`, expected u8"},
      {"[1.0]", "invalid type: floating point `1.0`, expected u8"},
      {"[2e0]", "invalid type: floating point `2.0`, expected u8"},
      {"[\"1\"]", "invalid type: string \"1\", expected u8"},
      {"[null]", "invalid type: null, expected u8"},
      {"[[1]]", "invalid type: sequence, expected u8"},
      {"[1,256,-1]", "invalid value: integer `256`, expected u8"},
      {"\"abc\"", "invalid type: string \"abc\", expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {"{}", "invalid type: map, expected a sequence"},
      {"[256,]", "trailing comma at line 1 column 6"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
  };
  for (const auto& [text, message] : cases) {
    auto scanned = scan_byte_array(text);
    ASSERT_FALSE(scanned) << text;
    EXPECT_EQ(scanned.error(), message) << text;
  }
}

TEST(ByteArray, EncodesWithoutSpacesAndRoundTrips) {
  EXPECT_EQ(encode_byte_array({}), "[]");
  EXPECT_EQ(encode_byte_array({0, 9, 10, 99, 100, 255}), "[0,9,10,99,100,255]");
  EXPECT_EQ(encode_value(Value(Bytes{{1, 2, 3}})), "[1,2,3]");

  // The fixed seed gives the same 4096 bytes on each run, and the cast keeps the low eight bits of
  // each number. The text must match the general JSON writer's before it is scanned back.
  Bytes8 every(4096);
  std::mt19937 gen(7);
  for (auto& b : every) b = static_cast<std::uint8_t>(gen());
  const std::string text = encode_byte_array(every);
  EXPECT_EQ(text, Json(every).dump());
  EXPECT_EQ(*scan_byte_array(text), every);
}

TEST(ReplyLine, CarriesValueOrError) {
  EXPECT_EQ(encode_reply_line(Reply::success(Json(nullptr))), R"({"ok":true,"value":null})");
  EXPECT_EQ(encode_reply_line(Reply::success(Bytes{{4, 5}})), R"({"ok":true,"value":[4,5]})");
  EXPECT_EQ(encode_reply_line(Reply::error("bad \"x\"\n")), R"({"ok":false,"error":"bad \"x\"\n"})");
  // Text that is not UTF-8 still gives a valid line.
  EXPECT_EQ(encode_reply_line(Reply::error("Command \xff not found")), "{\"ok\":false,\"error\":\"Command \xEF\xBF\xBD not found\"}");
}

}  // namespace
}  // namespace quorin::desktop::ipc
