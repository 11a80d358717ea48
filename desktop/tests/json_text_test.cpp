#include "ipc/json_text.hpp"

#include <gtest/gtest.h>

#include "ipc/raw_args.hpp"

namespace quorin::desktop::ipc {
namespace {

TEST(JsonText, DescribesValuesAsTheReaderNamesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"256", "integer `256`"},
      {"-1", "integer `-1`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `18446744073709552000.0`"},
      {"-9223372036854775809", "floating point `-9223372036854776000.0`"},
      {"-0", "floating point `-0.0`"},
      {"1.0", "floating point `1.0`"},
      {"14.5", "floating point `14.5`"},
      {"1e3", "floating point `1000.0`"},
      {"0.1", "floating point `0.1`"},
      {"1.5e-7", "floating point `0.00000015`"},
      {R"("a\"b\n\u0001é")", R"(string "a\"b\n\u{1}é")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json::describe(value), text) << value;
}

TEST(JsonText, RefusesMalformedTextWithThePosition) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e999]", "number out of range at line 1 column 2"},
      {"[nul]", "expected ident at line 1 column 5"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
  };
  for (const auto& [text, message] : cases) {
    auto valid = json::validate(text);
    ASSERT_FALSE(valid) << text;
    EXPECT_EQ(valid.error(), message) << text;
  }
  EXPECT_EQ(json::validate(std::string(129, '[') + std::string(129, ']')).error().substr(0, 25), "recursion limit exceeded ");
  EXPECT_TRUE(json::validate(std::string(128, '[') + std::string(128, ']')));
  EXPECT_TRUE(json::validate(" {\"a\":[1,-2.5e+3,\"\\ud83d\\ude00\",true,null,{}]}\r\n"));
}

TEST(JsonText, UnescapesStringsAndQuotesThemBack) {
  EXPECT_EQ(json::unescape(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")"), "a\"\\/\b\f\n\r\té😀");
  std::string out;
  json::append_quoted(out, "q\"\\\n\x01é");
  EXPECT_EQ(out, R"("q\"\\\n\u0001é")");
}

TEST(RawArgs, SplitsTheTopLevelObjectOnly) {
  auto raw = RawArgs::parse(R"( {"a": [1, {"b": 2}], "a\u0062": "x", "a": "last"} )");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->find("a")->json, "\"last\"");
  EXPECT_EQ(raw->find("ab")->json, "\"x\"");
  EXPECT_EQ(raw->find("b"), nullptr);

  auto array = RawArgs::parse("[1]");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->find("0"), nullptr);
  EXPECT_EQ(RawArgs::parse("{\"a\":}").error(), "expected value at line 1 column 6");

  auto members = split_object(R"({"cmd":"x","args":{"k":[1]}})");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[1].second, R"({"k":[1]})");
  EXPECT_EQ(split_object("[]").error(), "invalid type: sequence, expected a map");
}

TEST(RawArgs, CopiesKeepTheTextAndTheirOwnBinaryArguments) {
  RawArgs first = *RawArgs::parse(R"({"a":"1"})");
  RawArgs second = first;
  second.set_bytes("b", {9});
  EXPECT_EQ(first.find("b"), nullptr);
  EXPECT_EQ(second.find("a")->json, "\"1\"");
  EXPECT_EQ(*second.find("b")->bytes, std::vector<std::uint8_t>{9});
}

}  // namespace
}  // namespace quorin::desktop::ipc
