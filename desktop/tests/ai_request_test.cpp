// Building provider requests and reading one-shot replies, without any network.
#include <gtest/gtest.h>

#include "ai/curl_library.hpp"
#include "ai/http.hpp"
#include "ai/provider_request.hpp"
#include "ai/reply.hpp"

namespace quorin::desktop::ai {
namespace {

// Each provider has its own host, so a wrong choice of endpoint shows up in the address a test
// compares.
const Endpoints kEndpoints{
    .ollama = "http://ollama.test:11434",
    .openai = "https://openai.test/v1",
    .claude = "https://claude.test/v1/messages",
    .gemini = "https://gemini.test/v1beta/models/",
};

// Gives the smallest usable arguments: one user turn and a key. Pass std::nullopt for a missing
// key and "" for an empty one, since the two are treated differently.
ChatArgs args_for(std::string provider, std::optional<std::string> key = "k") {
  return ChatArgs{.provider = std::move(provider), .model = "m", .base_url = {}, .api_key = std::move(key),
                  .system = {}, .messages = {{"user", "hi"}}};
}

// Provider names are matched exactly, so a capital letter or a trailing space makes a name
// unknown, and the name is repeated in the error as it was given.
TEST(BuildProviderRequest, RefusesUnknownProvidersAndMissingKeys) {
  const struct {
    std::string provider;
    std::optional<std::string> key;
    std::string error;
  } cases[] = {
      {"OpenAI", "k", "Unknown AI provider: OpenAI"},
      {"", "k", "Unknown AI provider: "},
      {"ollama ", "k", "Unknown AI provider: ollama "},
      {"openai", std::nullopt, "API key required"},
      {"openai-compat", std::nullopt, "API key required"},
      {"claude", std::nullopt, "Claude API key required"},
      {"gemini", std::nullopt, "Gemini API key required"},
  };
  for (const auto& c : cases) {
    // The refusal must not depend on whether the answer is to be streamed.
    for (const bool streamed : {false, true}) {
      const auto request = build_provider_request(kEndpoints, args_for(c.provider, c.key), streamed);
      ASSERT_FALSE(request) << c.provider;
      EXPECT_EQ(request.error(), c.error);
    }
  }
  // Ollama works without a key. For Claude an empty key passes, because only an absent one is
  // refused here.
  EXPECT_TRUE(build_provider_request(kEndpoints, args_for("ollama", std::nullopt), false));
  EXPECT_TRUE(build_provider_request(kEndpoints, args_for("claude", ""), false));
}

TEST(BuildProviderRequest, ChoosesAndTrimsTheBaseAddress) {
  const struct {
    std::string provider;
    std::optional<std::string> base_url;
    std::string url;
  } cases[] = {
      {"ollama", std::nullopt, "http://ollama.test:11434/api/chat"},
      {"ollama", "http://h:1///", "http://h:1/api/chat"},
      {"ollama", " http://h:1/ ", " http://h:1/ /api/chat"},
      {"ollama", "", "/api/chat"},
      {"openai", std::nullopt, "https://openai.test/v1/chat/completions"},
      {"openai-compat", std::nullopt, "https://openai.test/v1/chat/completions"},
      {"openai-compat", "http://h/v1/", "http://h/v1/chat/completions"},
      {"claude", "http://ignored/", "https://claude.test/v1/messages"},
      {"gemini", "http://ignored/", "https://gemini.test/v1beta/models/m:generateContent?key=k"},
  };
  for (const auto& c : cases) {
    ChatArgs args = args_for(c.provider);
    args.base_url = c.base_url;
    EXPECT_EQ(build_provider_request(kEndpoints, args, false)->url, c.url) << c.provider;
  }
  // The page shows and sends the same local address when no base URL is set.
  EXPECT_EQ(production_endpoints().ollama, "http://127.0.0.1:11434");
}

// The prompt is tested for emptiness without trimming, so a single space is sent. Bodies are
// compared as whole strings, so these tests also fix the key order and the max_tokens value that
// the Claude request carries without being asked.
TEST(BuildProviderRequest, BlankSystemPromptIsKeptAndEmptyOneDropped) {
  ChatArgs args = args_for("claude");
  args.system = " ";
  EXPECT_EQ(build_provider_request(kEndpoints, args, false)->body,
            R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"m","system":" "})");
  args.system = "";
  EXPECT_EQ(build_provider_request(kEndpoints, args, false)->body,
            R"({"max_tokens":4096,"messages":[{"content":"hi","role":"user"}],"model":"m"})");
}

// Only "assistant" in lower case becomes "model"; another spelling, "system" and even an empty
// role are all sent as "user".
TEST(BuildProviderRequest, GeminiSendsOnlyExactAssistantAsModel) {
  ChatArgs args = args_for("gemini");
  args.messages = {{"assistant", "a"}, {"Assistant", "b"}, {"system", "c"}, {"", "d"}};
  EXPECT_EQ(build_provider_request(kEndpoints, args, false)->body,
            R"({"contents":[{"parts":[{"text":"a"}],"role":"model"},{"parts":[{"text":"b"}],"role":"user"},)"
            R"({"parts":[{"text":"c"}],"role":"user"},{"parts":[{"text":"d"}],"role":"user"}]})");
}

TEST(BuildProviderRequest, SendsEmptyTurnListsAndUnescapedText) {
  ChatArgs args = args_for("openai");
  args.messages = {};
  EXPECT_EQ(build_provider_request(kEndpoints, args, false)->body, R"({"messages":[],"model":"m"})");
  args.messages = {{"user", "\"é\"\n🎵"}};
  EXPECT_EQ(build_provider_request(kEndpoints, args, true)->body,
            "{\"messages\":[{\"content\":\"\\\"é\\\"\\n🎵\",\"role\":\"user\"}],\"model\":\"m\",\"stream\":true}");
}

// The phrases come from a fixed table, so 203 is written without its usual hyphen. Codes outside
// the table, such as 306 and 529, keep their number and get a placeholder phrase.
TEST(StatusText, UsesItsOwnReasonPhrases) {
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(203), "203 Non Authoritative Information");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(511), "511 Network Authentication Required");
  EXPECT_EQ(status_text(529), "529 <unknown status code>");
  EXPECT_EQ(status_text(306), "306 <unknown status code>");
}

// libcurl is opened by name on the first request; a missing one, or one without the functions,
// ends in a text that names it rather than in a crash.
TEST(CurlLibrary, LoadsByNameOrSaysWhatIsMissing) {
  ASSERT_TRUE(load_curl(kCurlLibrary)) << load_curl(kCurlLibrary).error();
  // The text after the colon comes from the system's loader, so only the part before it is
  // compared.
  const auto missing = load_curl("libquorin-no-such-curl.so.4");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("cannot load libquorin-no-such-curl.so.4: ")) << missing.error();
  // The maths library exists and loads, which takes this case past opening and into the lookup of
  // functions. The error names the function that was not found.
  const auto wrong = load_curl("libm.so.6");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "libm.so.6 has no function curl_global_init");
  EXPECT_EQ(http_error_text(HttpFailure::Library), "cannot load the HTTP client library (libcurl.so.4)");
}

// An empty result means the address is refused. Blanks at both ends are cut, an inner tab is
// dropped and an inner space becomes %20. Bytes outside ASCII are percent-encoded in the path, so
// \xc3\xa9 becomes %C3%A9, but left alone in the host. The scheme is matched in any case and kept
// as written.
TEST(PrepareUrl, AcceptsOnlyAbsoluteHttpAddresses) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"http://h:1/api/chat", "http://h:1/api/chat"},
      {"HTTPS://h/x", "HTTPS://h/x"},
      {"  http://h/x \n", "http://h/x"},
      {"http://h/a b?key=k\tz", "http://h/a%20b?key=kz"},
      {"http://h/m\xc3\xa9", "http://h/m%C3%A9"},
      {"http://h\xc3\xa9/x", "http://h\xc3\xa9/x"},
      {"/api/chat", ""},
      {"file:///etc/passwd", ""},
      {"ftp://h/x", ""},
      {"localhost:11434/api/chat", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prepare_url(c.in), c.out) << c.in;
}

// A reply of an unexpected shape gives an empty text, never an error. OpenAI uses the first choice
// only. Claude joins the blocks whose type is exactly "text" and whose text is a string, so "one "
// and "two" make "one two". Gemini joins the parts of the first candidate, giving "ab", and
// ignores the other candidate.
TEST(ExtractChatReply, TakesEachProvidersTextAndNeverFails) {
  const struct {
    std::string provider;
    std::string reply;
    std::string text;
  } cases[] = {
      {"ollama", R"({"message":{"content":"Hi"}})", "Hi"},
      {"ollama", R"({"done":true})", ""},
      {"ollama", R"({"message":{"content":5}})", ""},
      {"openai", R"({"choices":[{"message":{"content":"A"}},{"message":{"content":"B"}}]})", "A"},
      {"openai-compat", R"({"choices":[]})", ""},
      {"openai", R"({"choices":{"message":{"content":"A"}}})", ""},
      {"claude",
       R"({"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"one "},5,)"
       R"({"type":"Text","text":"x"},{"text":"y"},{"type":"text","text":7},{"type":"text","text":"two"}]})",
       "one two"},
      {"claude", R"({"content":"plain"})", ""},
      {"gemini", R"({"promptFeedback":{"blockReason":"SAFETY"}})", ""},
      {"gemini",
       R"({"candidates":[{"content":{"parts":[{"text":"a"},{"inline":1},{"text":"b"}]}},)"
       R"({"content":{"parts":[{"text":"other"}]}}]})",
       "ab"},
      {"gemini", R"([1,2])", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_chat_reply(c.provider, *parse_json(c.reply)), c.text) << c.provider << " " << c.reply;
  }
}

// An entry counts only if it is an object whose name is a string, which drops three of the six.
// Duplicates stay and nothing is sorted, so the result is b, a, b.
TEST(CollectModelNames, KeepsStringNamesInServerOrder) {
  const auto models = parse_json(R"([{"name":"b"},{"model":"x"},{"name":3},"c",{"name":"a"},{"name":"b"}])");
  EXPECT_EQ(collect_model_names(*models), (std::vector<std::string>{"b", "a", "b"}));
}

// The depth limit lies somewhere from 128 levels, which pass, to below 100000, which must be
// refused without exhausting the stack. Brackets inside a string are not nesting, so 1000 of them
// are accepted.
TEST(ParseJson, RefusesTrailingTextAndRunawayNesting) {
  EXPECT_TRUE(parse_json(R"({"a":[1]})"));
  EXPECT_FALSE(parse_json(R"({"a":1} x)"));
  EXPECT_FALSE(parse_json("<html>"));
  EXPECT_FALSE(parse_json(""));
  EXPECT_TRUE(parse_json(std::string(128, '[') + std::string(128, ']')));
  EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_TRUE(parse_json("\"" + std::string(1000, '[') + "\""));
}

// Sorting applies at every level and goes by byte value, so "B" (0x42) comes before "y" (0x79).
// Arrays keep their order, and blanks between tokens disappear.
TEST(CompactJson, WritesKeysInByteOrder) {
  EXPECT_EQ(compact_json(*parse_json(R"({"z":1, "a":{"y":[true,null], "B":"é"}})")),
            R"({"a":{"B":"é","y":[true,null]},"z":1})");
}

}  // namespace
}  // namespace quorin::desktop::ai
