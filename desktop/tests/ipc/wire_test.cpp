/*
 * Checks the messages that pass between the page and the native side. Requests arrive either as a
 * JSON envelope, read by read_posted_message, or as a binary body, read by read_binary_call: a
 * four-byte header length, a JSON header, then a blob area that arguments point into with [offset,
 * length]. Both readers demand the launch key and tell a wrong key (Forbidden) from a broken
 * request (Malformed). The remaining tests pin the exact text of replies, events and scripts sent
 * back, and the key functions.
 */
#include "ipc/wire.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

namespace quorin::desktop::ipc {
namespace {

// Has the shape LaunchKey expects of make_launch_key, 32 lower-case hex digits, but is fixed so
// that requests can be spelled out.
const std::string kKey = "0123456789abcdef0123456789abcdef";

// Returns the argument's raw JSON text, so a string keeps its quotes. "<absent>" is not valid JSON
// and cannot be mistaken for a value.
std::string arg_json(const RawArgs& args, std::string_view key) {
  const auto* entry = args.find(key);
  return entry ? std::string(entry->json) : "<absent>";
}

TEST(PostedMessage, ReadsACall) {
  auto message = read_posted_message(
      R"({"key":")" + kKey + R"(","id":7,"cmd":"load_document","args":{"path":"/n/a.md","n":[1,2]}})", kKey);
  ASSERT_TRUE(message) << message.error().text;
  // A message is either a call or a log; std::get throws if the reader chose the other one.
  const auto& call = std::get<WireCall>(*message);
  EXPECT_EQ(call.id, 7u);
  EXPECT_EQ(call.cmd, "load_document");
  EXPECT_EQ(arg_json(call.args, "path"), R"("/n/a.md")");
  EXPECT_EQ(arg_json(call.args, "n"), "[1,2]");
}

// A call without args reads as one with no entries. A log message carries only the key and its
// text, with no id or cmd.
TEST(PostedMessage, ArgsMayBeAbsentAndALogNeedsNoCall) {
  auto call = read_posted_message(R"({"key":")" + kKey + R"(","id":1,"cmd":"vault_status"})", kKey);
  ASSERT_TRUE(call);
  EXPECT_EQ(arg_json(std::get<WireCall>(*call).args, "path"), "<absent>");

  auto log = read_posted_message(R"({"key":")" + kKey + R"(","log":"page error: x"})", kKey);
  ASSERT_TRUE(log);
  EXPECT_EQ(std::get<WireLog>(*log).text, "page error: x");
}

// The keys tried are absent, empty, one digit short, of the right length but wrong, and a number
// instead of a string. The last case shows that a log message needs the key too.
TEST(PostedMessage, RefusesAMissingOrWrongKey) {
  for (const std::string& json : std::vector<std::string>{R"({"id":1,"cmd":"take_pending_open","args":{}})",
                                  R"({"key":"","id":1,"cmd":"take_pending_open"})",
                                  R"({"key":")" + kKey.substr(1) + R"(","id":1,"cmd":"take_pending_open"})",
                                  R"({"key":")" + std::string(32, '0') + R"(","id":1,"cmd":"take_pending_open"})",
                                  R"({"key":7,"id":1,"cmd":"take_pending_open"})",
                                  R"({"key":")" + std::string(32, '0') + R"(","log":"x"})"}) {
    auto message = read_posted_message(json, kKey);
    ASSERT_FALSE(message) << json;
    EXPECT_EQ(message.error().kind, WireError::Forbidden) << json;
  }
}

// The first two inputs hold no key and are still Malformed, not Forbidden: the text has to parse
// as an object before its key is judged. The others carry the right key, so only the envelope can
// be at fault.
TEST(PostedMessage, RefusesMalformedEnvelopes) {
  for (const std::string& json :
       std::vector<std::string>{"not json", "[1,2]", R"({"key":")" + kKey + R"(","cmd":"x"})",
        R"({"key":")" + kKey + R"(","id":-1,"cmd":"x"})", R"({"key":")" + kKey + R"(","id":1,"cmd":5})",
        R"({"key":")" + kKey + R"(","id":1,"cmd":"x","args":{"a":})"}) {
    auto message = read_posted_message(json, kKey);
    ASSERT_FALSE(message) << json;
    EXPECT_EQ(message.error().kind, WireError::Malformed) << json;
  }
}

// A binary request as the page's transport builds it.
std::vector<std::uint8_t> binary_body(const std::string& header, const std::vector<std::uint8_t>& blobs,
                                      std::uint32_t declared_length = UINT32_MAX) {
  // UINT32_MAX stands for the header's real size; any other value lets a test declare a false
  // length.
  const std::uint32_t length = declared_length == UINT32_MAX ? header.size() : declared_length;
  std::vector<std::uint8_t> body(4 + header.size() + blobs.size());
  // The length is little-endian: 300, or 0x12C, becomes the bytes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) body[i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::copy(header.begin(), header.end(), body.begin() + 4);
  std::copy(blobs.begin(), blobs.end(), body.begin() + 4 + static_cast<std::ptrdiff_t>(header.size()));
  return body;
}

TEST(BinaryCall, PutsTheBlobsIntoTheArguments) {
  // Offsets count from the end of the header. In the blob area 9 8 0 255 7, [2,3] is 0 255 7 and
  // [0,2] is 9 8, so ranges need not follow the order of the arguments.
  const std::string header = R"({"key":")" + kKey +
                             R"(","id":3,"cmd":"save_asset","args":{"notePath":"/n.md","bytes":{"__bytes__":[2,3]},)"
                             R"("other":{"__bytes__":[0,2]},"plain":{"__bytes__":[0,1],"x":1}}})";
  auto call = read_binary_call(binary_body(header, {9, 8, 0, 255, 7}), kKey);
  ASSERT_TRUE(call) << call.error().text;
  EXPECT_EQ(call->id, 3u);
  EXPECT_EQ(call->cmd, "save_asset");
  EXPECT_EQ(arg_json(call->args, "notePath"), R"("/n.md")");
  ASSERT_TRUE(call->args.find("bytes")->bytes);
  EXPECT_EQ(*call->args.find("bytes")->bytes, (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(*call->args.find("other")->bytes, (std::vector<std::uint8_t>{9, 8}));
  EXPECT_FALSE(call->args.find("plain")->bytes);  // not a blob reference: stays JSON
}

TEST(BinaryCall, ReadsTextsFromTheBlobAreaAsIfTheyWereJsonStrings) {
  // The NUL is added as a char because a string built from a literal would end at it.
  const std::string awkward = std::string("a \"quoted\" \\ line\n\ttab \x01 nul ") + '\0' + " é 😀 end";
  std::vector<std::uint8_t> blobs(awkward.begin(), awkward.end());
  // The two extra bytes sit right behind the text, so their offset is awkward.size(), counted in
  // bytes and not in characters.
  blobs.insert(blobs.end(), {7, 8});
  const std::string header = R"({"key":")" + kKey + R"(","id":4,"cmd":"write_file","args":{"path":"/n.md",)" +
                             R"("contents":{"__text__":[0,)" + std::to_string(awkward.size()) + R"(]},)" +
                             R"("empty":{"__text__":[0,0]},"bytes":{"__bytes__":[)" + std::to_string(awkward.size()) +
                             R"(,2]}}})";
  auto call = read_binary_call(binary_body(header, blobs), kKey);
  ASSERT_TRUE(call) << call.error().text;
  ASSERT_TRUE(call->args.find("contents")->text);
  EXPECT_EQ(*call->args.find("contents")->text, awkward);
  // The same argument is also offered as a JSON token, with quotes and backslashes escaped. The 16
  // characters compared end after the escaped backslash.
  EXPECT_EQ(arg_json(call->args, "contents").substr(0, 16), R"("a \"quoted\" \\)");
  // An empty text still sets the text pointer, so it differs from an argument that has no text.
  EXPECT_EQ(*call->args.find("empty")->text, "");
  EXPECT_EQ(arg_json(call->args, "path"), R"("/n.md")");
  EXPECT_EQ(*call->args.find("bytes")->bytes, (std::vector<std::uint8_t>{7, 8}));
}

TEST(BinaryCall, RefusesATextThatIsNotUtf8AsForAJsonString) {
  const std::string header =
      R"({"key":")" + kKey + R"(","id":1,"cmd":"write_file","args":{"contents":{"__text__":[0,3]}}})";
  // 0xC3 opens a two-byte sequence, and 'b' cannot be its second byte.
  auto call = read_binary_call(binary_body(header, {'a', 0xC3, 'b'}), kKey);
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error().kind, WireError::Malformed);
  // The literal is split after \xC3 because the b would otherwise be read as another hex digit of
  // the escape.
  auto as_json = read_posted_message(
      R"({"key":")" + kKey + R"(","id":1,"cmd":"write_file","args":{"contents":")" + std::string("a\xC3" "b") + R"("}})",
      kKey);
  ASSERT_FALSE(as_json);
  // Drops the position from the message: the bad byte sits at different places in the two
  // requests, while the reason has to be the same.
  const auto reason = [](const std::string& text) { return text.substr(0, text.find(" at line")); };
  EXPECT_EQ(reason(call.error().text), reason(as_json.error().text));
  EXPECT_TRUE(call.error().text.starts_with("malformed request: ")) << call.error().text;
}

TEST(BinaryCall, ATextsTokenEscapesWhatItMustAtAnyOffset) {
  // Each byte that needs escaping at every place around the scanner's 16-byte blocks, among bytes
  // that do not: multi-byte UTF-8, DEL and space.
  for (const char special : {'"', '\\', '\x1F', '\0', '\n'}) {
    // at is the number of bytes before the special one. For 17, eight two-byte characters and one
    // 'a' precede it, so it lands as the second byte of the second block.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string text;
      for (std::size_t k = 0; k < at / 2; ++k) text += "\xC3\xA9";
      if (at % 2) text += 'a';
      text += special;
      // Adds 24 bytes after the special one, so the scan has to carry on correctly past it for
      // more than a block.
      for (int k = 0; k < 3; ++k) text += "\x7F \xE0\xA4\xB0 \xC3\xA9";
      std::vector<std::uint8_t> blobs(text.begin(), text.end());
      const std::string header = R"({"key":")" + kKey +
                                 R"(","id":1,"cmd":"write_file","args":{"contents":{"__text__":[0,)" +
                                 std::to_string(text.size()) + "]}}}";
      auto call = read_binary_call(binary_body(header, blobs), kKey);
      ASSERT_TRUE(call) << call.error().text;
      const auto* entry = call->args.find("contents");
      EXPECT_EQ(*entry->text, text) << int(special) << " at " << at;
      // Parsing the token with the JSON library checks the escaping independently: a control byte
      // or quote left bare would make the parse throw, and a wrong escape would change the text.
      EXPECT_EQ(nlohmann::json::parse(entry->json).get<std::string>(), text) << int(special) << " at " << at;
    }
  }
}

TEST(BinaryCall, ATextNamedAgainLaterReadsAsInTheJson) {
  // Returns the text the reader settled on, or the refusal with its position cut off so that the
  // cases can name only the reason.
  const auto read = [](const std::string& args, std::vector<std::uint8_t> blobs) {
    const std::string header = R"({"key":")" + kKey + R"(","id":1,"cmd":"write_file","args":)" + args + "}";
    auto call = read_binary_call(binary_body(header, std::move(blobs)), kKey);
    if (!call) return "refused: " + call.error().text.substr(0, call.error().text.find(" at line"));
    const auto* entry = call->args.find("contents");
    // The text pointer must be set for a plain JSON string as well, or the case where a later
    // string wins would read "<no text>".
    return entry && entry->text ? std::string(*entry->text) : "<no text>";
  };
  const struct {
    std::string name, args;
    std::vector<std::uint8_t> blobs;
    std::string expected;
  } cases[] = {
      {"a later string wins", R"({"contents":{"__text__":[0,2]},"contents":"later"})", {'o', 'k'}, "later"},
      {"a later text wins", R"({"contents":{"__text__":[0,1]},"contents":{"__text__":[1,1]}})", {'a', 'b'}, "b"},
      {"an earlier string loses", R"({"contents":"earlier","contents":{"__text__":[0,2]}})", {'o', 'k'}, "ok"},
      {"a text that is not UTF-8 is refused though named again",
       R"({"contents":{"__text__":[0,1]},"contents":"later"})", {0xC3},
       "refused: malformed request: invalid unicode code point"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.args, c.blobs), c.expected) << c.name;
}

TEST(BinaryCall, AnEmptyBlobAndNoBlobAreaWork) {
  // The range [0,0] starts exactly at the end of an empty blob area, which is allowed. The
  // argument then holds an empty byte list, not a null pointer.
  const std::string header =
      R"({"key":")" + kKey + R"(","id":1,"cmd":"play_audio","args":{"bytes":{"__bytes__":[0,0]}}})";
  auto call = read_binary_call(binary_body(header, {}), kKey);
  ASSERT_TRUE(call) << call.error().text;
  EXPECT_EQ(*call->args.find("bytes")->bytes, std::vector<std::uint8_t>{});
}

TEST(BinaryCall, RefusesBadFraming) {
  // Needs exactly four blob bytes; each case below breaks one thing about it.
  const std::string good = R"({"key":")" + kKey + R"(","id":1,"cmd":"play_audio","args":{"bytes":{"__bytes__":[0,4]}}})";
  // Replaces the first occurrence only. The text to replace must occur in good, since replace
  // throws when find returns npos.
  const auto make = [&](std::string_view from, std::string_view to) {
    std::string h = good;
    h.replace(h.find(from), from.size(), to);
    return h;
  };
  // "[5,0]" is refused although it asks for no bytes, because 5 lies beyond the four-byte area. In
  // the overflowing case, 1 + 18446744073709551615 wraps to 0 in 64 bits, so a bounds check on the
  // plain sum would let it through. The body with the wrong key is otherwise well framed, so it
  // alone gives Forbidden.
  const struct {
    std::string name;
    std::vector<std::uint8_t> body;
    WireError::Kind kind;
  } cases[] = {
      {"short body", {1, 0}, WireError::Malformed},
      {"header longer than body", binary_body(good, {1, 2, 3, 4}, 4096), WireError::Malformed},
      {"blob past the end", binary_body(good, {1, 2, 3}), WireError::Malformed},
      {"offset past the end", binary_body(make("[0,4]", "[5,0]"), {1, 2, 3, 4}), WireError::Malformed},
      {"overflowing range", binary_body(make("[0,4]", "[1,18446744073709551615]"), {1, 2, 3, 4}),
       WireError::Malformed},
      {"negative offset", binary_body(make("[0,4]", "[-1,4]"), {1, 2, 3, 4}), WireError::Malformed},
      {"not a pair", binary_body(make("[0,4]", "[0]"), {1, 2, 3, 4}), WireError::Malformed},
      {"text past the end", binary_body(make("__bytes__", "__text__"), {1, 2, 3}), WireError::Malformed},
      {"text not a pair", binary_body(make("{\"__bytes__\":[0,4]}", "{\"__text__\":[0]}"), {1, 2, 3, 4}),
       WireError::Malformed},
      {"wrong key", binary_body(make(kKey, std::string(32, 'f')), {1, 2, 3, 4}), WireError::Forbidden},
  };
  for (const auto& c : cases) {
    auto call = read_binary_call(c.body, kKey);
    ASSERT_FALSE(call) << c.name;
    EXPECT_EQ(call.error().kind, c.kind) << c.name << ": " << call.error().text;
  }
}

TEST(BinaryCall, SaysWhatIsWrongWithATextReference) {
  const auto error_of = [](const std::string& reference, std::vector<std::uint8_t> blobs) {
    const std::string header =
        R"({"key":")" + kKey + R"(","id":1,"cmd":"write_file","args":{"contents":)" + reference + "}}";
    auto call = read_binary_call(binary_body(header, blobs), kKey);
    return call ? std::string("<read>") : call.error().text;
  };
  // Offset 1 plus length 3 ends at 4, one past the three bytes sent.
  EXPECT_EQ(error_of(R"({"__text__":[1,3]})", {'a', 'b', 'c'}), "malformed request: text outside the body");
  EXPECT_EQ(error_of(R"({"__text__":[0,"3"]})", {'a', 'b', 'c'}), "malformed request: __text__ must be [offset, length]");
  EXPECT_EQ(error_of(R"({"__text__":[0,3],"x":1})", {'a', 'b', 'c'}), "<read>");  // not a reference: stays JSON
}

// The count passed in appears as channelMessages in successful and failed replies alike. The three
// header functions write no value, and their flags tell a bytes reply, a text reply and a text
// that follows apart.
TEST(ReplyTexts, CarryTheChannelMessageCount) {
  EXPECT_EQ(reply_text(Reply::success(Json(nullptr)), 0), R"({"ok":true,"value":null,"channelMessages":0})");
  EXPECT_EQ(reply_text(Reply::success(Bytes{{1, 2, 255}}), 2),
            R"({"ok":true,"value":[1,2,255],"channelMessages":2})");
  EXPECT_EQ(reply_text(Reply::error("Command nope not found"), 5),
            R"({"ok":false,"error":"Command nope not found","channelMessages":5})");
  EXPECT_EQ(bytes_reply_header(3), R"({"ok":true,"channelMessages":3})");
  EXPECT_EQ(text_reply_header(2), R"({"ok":true,"channelMessages":2,"text":true})");
  EXPECT_EQ(text_follows_header(1), R"({"ok":true,"channelMessages":1,"textFollows":true})");
  // The message is inserted as JSON already encoded, so the caller supplies the quotes around
  // "piece"; the event payload null is handled the same way.
  EXPECT_EQ(channel_message_text(4, 9, R"("piece")"), R"({"channel":4,"call":9,"message":"piece"})");
  EXPECT_EQ(event_text("menu:about", "null"), R"({"event":"menu:about","payload":null})");
  // The JSON is placed directly into the script as the call's argument, with no string quoting
  // around it.
  EXPECT_EQ(receive_script(R"({"event":"menu:help","payload":null})"),
            R"(window.__quorinReceive({"event":"menu:help","payload":null});)");
}

TEST(LaunchKey, IsFreshHexEachTime) {
  const std::string a = make_launch_key(), b = make_launch_key();
  // regex_match must cover the whole string, so a longer key or an upper-case digit fails.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(same_key(a, a));
  EXPECT_FALSE(same_key(a, b));
  // The first 31 digits agree, so this fails only because length counts too.
  EXPECT_FALSE(same_key(a, a.substr(0, 31)));
  EXPECT_FALSE(same_key("", ""));  // an unset key never matches
}

// Looks for two fragments and leaves the rest of the script free to change. Both values must
// appear inside quotes, so that the page reads them as strings and not as code.
TEST(DocumentStartScript, CarriesTheKeyAndHandlerAsStringLiterals) {
  const std::string script = document_start_script(kKey, "quorin");
  EXPECT_NE(script.find(R"(const key = ")" + kKey + R"(";)"), std::string::npos);
  EXPECT_NE(script.find(R"(window.webkit.messageHandlers["quorin"])"), std::string::npos);
}

}  // namespace
}  // namespace quorin::desktop::ipc
