// The three AI command bodies against local provider stand-ins: the exact requests on the wire,
// refusals before any request, reply extraction, error texts and streamed pieces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <httplib.h>

#include "ai/chat.hpp"
#include "ai_fake_servers.hpp"

namespace quorin::desktop::ai {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeProvider;
using testing::RawResponder;
using testing::endpoints_at;
using testing::http_chunk;

constexpr std::string_view kKey = "sk-SECRET";

// Arguments with a fixed two-turn history, the one spelled out in kTurns and kGeminiTurns. A key
// of std::nullopt and an empty key are different cases: without a key only ollama goes ahead,
// while an empty one is still sent by openai and claude. The base address is left unset, so
// requests go to the given endpoints; an empty string there would be a builder error instead.
ChatArgs chat(std::string provider, std::optional<std::string> key = std::string(kKey)) {
  return ChatArgs{.provider = std::move(provider), .model = "m-1", .base_url = {}, .api_key = std::move(key),
                  .system = {}, .messages = {{"user", "Hi"}, {"assistant", "Yo"}}};
}

// Runs a stream to its end and keeps a copy of each piece, since a string_view does not own its
// text. The outcome is handed over only through `result`; without it the caller sees just the
// pieces that arrived.
std::vector<std::string> streamed_pieces(const Endpoints& endpoints, const ChatArgs& args,
                                         std::expected<void, std::string>* result = nullptr) {
  std::vector<std::string> pieces;
  auto r = chat_stream(endpoints, args, [&](std::string_view piece) { pieces.emplace_back(piece); });
  if (result) *result = std::move(r);
  return pieces;
}

// Folds the outcome into one string, so a stream that unexpectedly succeeds shows up as a plain
// mismatch rather than as a read of error() on a success.
std::string stream_error(const Endpoints& endpoints, const ChatArgs& args) {
  std::expected<void, std::string> result;
  streamed_pieces(endpoints, args, &result);
  return result ? "(no error)" : result.error();
}

// The success marker is followed by the reply text, which lets one table column hold replies and
// errors alike; an empty reply reads "(no error) " with the trailing space.
std::string once_error(const Endpoints& endpoints, const ChatArgs& args) {
  const auto result = chat_once(endpoints, args);
  return result ? "(no error) " + *result : result.error();
}

// An error text must not show the API key or any request address.
void expect_discreet(const std::string& error, const std::string& address) {
  EXPECT_THAT(error, Not(HasSubstr(std::string(kKey))));
  EXPECT_THAT(error, Not(HasSubstr(address)));
}

// ---------------------------------------------------------------------------------------------
// Requests on the wire

struct WireCase {
  std::string provider;
  bool streamed;
  bool system;
  // std::nullopt means no key at all, "" a key that is present but empty.
  std::optional<std::string> key;
  // Path and query as they stand in the request line; Gemini's key is in here, not in a header.
  std::string target;
  std::vector<std::string> headers;  // the provider's own, between Accept and Content-Length
  std::string body;
};

// Bodies are compared as text, not as parsed JSON, so the alphabetical order of the keys and the
// lack of spaces are part of what is expected.
const std::string kTurns = R"([{"content":"Hi","role":"user"},{"content":"Yo","role":"assistant"}])";
// For ollama and the openai kinds the system text is simply a first turn of its own; claude and
// gemini take it in a separate field.
const std::string kSystemTurns =
    R"([{"content":"Be brief","role":"system"},{"content":"Hi","role":"user"},{"content":"Yo","role":"assistant"}])";
// Gemini wraps each text in "parts" and calls the assistant "model".
const std::string kGeminiTurns = R"([{"parts":[{"text":"Hi"}],"role":"user"},{"parts":[{"text":"Yo"}],"role":"model"}])";
// A bare member without outer braces, to be joined into the body after a comma.
const std::string kGeminiSystem = R"("systemInstruction":{"parts":[{"text":"Be brief"}]})";
// The joins with literals need a std::string on one side of the +. These constants must also stay
// above the table: within one source file such objects are initialised in the order they are
// defined.
const std::string kKeyText(kKey);
const std::string kBearer = "authorization: Bearer " + kKeyText;
const std::string kJson = "content-type: application/json";
const std::vector<std::string> kClaudeHeaders{"x-api-key: " + kKeyText, "anthropic-version: 2023-06-01", kJson};

// Each provider is tried one-shot and streamed, with and without a system text; the remaining rows
// cover missing or empty keys. With an empty key ollama leaves the authorization header out, while
// openai and claude send theirs with no value. Header order counts as well: ollama puts the
// content type before the bearer, openai after it. Ollama writes "stream":false for one-shot calls
// where openai and claude omit the field, and gemini chooses streaming by the target alone.
const WireCase kWireCases[] = {
    {"ollama", false, false, kKeyText, "/api/chat", {kJson, kBearer},
     R"({"messages":)" + kTurns + R"(,"model":"m-1","stream":false})"},
    {"ollama", false, true, kKeyText, "/api/chat", {kJson, kBearer},
     R"({"messages":)" + kSystemTurns + R"(,"model":"m-1","stream":false})"},
    {"ollama", true, false, kKeyText, "/api/chat", {kJson, kBearer},
     R"({"messages":)" + kTurns + R"(,"model":"m-1","stream":true})"},
    {"ollama", true, true, kKeyText, "/api/chat", {kJson, kBearer},
     R"({"messages":)" + kSystemTurns + R"(,"model":"m-1","stream":true})"},
    {"ollama", false, false, "", "/api/chat", {kJson}, R"({"messages":)" + kTurns + R"(,"model":"m-1","stream":false})"},
    {"ollama", true, false, std::nullopt, "/api/chat", {kJson},
     R"({"messages":)" + kTurns + R"(,"model":"m-1","stream":true})"},

    {"openai", false, false, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kTurns + R"(,"model":"m-1"})"},
    {"openai", false, true, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kSystemTurns + R"(,"model":"m-1"})"},
    {"openai", true, false, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kTurns + R"(,"model":"m-1","stream":true})"},
    {"openai", true, true, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kSystemTurns + R"(,"model":"m-1","stream":true})"},
    {"openai", false, false, "", "/v1/chat/completions", {"authorization: Bearer ", kJson},
     R"({"messages":)" + kTurns + R"(,"model":"m-1"})"},
    {"openai-compat", false, true, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kSystemTurns + R"(,"model":"m-1"})"},
    {"openai-compat", false, false, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kTurns + R"(,"model":"m-1"})"},
    {"openai-compat", true, false, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kTurns + R"(,"model":"m-1","stream":true})"},
    {"openai-compat", true, true, kKeyText, "/v1/chat/completions", {kBearer, kJson},
     R"({"messages":)" + kSystemTurns + R"(,"model":"m-1","stream":true})"},

    {"claude", false, false, kKeyText, "/v1/messages", kClaudeHeaders,
     R"({"max_tokens":4096,"messages":)" + kTurns + R"(,"model":"m-1"})"},
    {"claude", false, true, kKeyText, "/v1/messages", kClaudeHeaders,
     R"({"max_tokens":4096,"messages":)" + kTurns + R"(,"model":"m-1","system":"Be brief"})"},
    {"claude", true, false, kKeyText, "/v1/messages", kClaudeHeaders,
     R"({"max_tokens":4096,"messages":)" + kTurns + R"(,"model":"m-1","stream":true})"},
    {"claude", true, true, kKeyText, "/v1/messages", kClaudeHeaders,
     R"({"max_tokens":4096,"messages":)" + kTurns + R"(,"model":"m-1","stream":true,"system":"Be brief"})"},
    {"claude", false, false, "", "/v1/messages", {"x-api-key:", "anthropic-version: 2023-06-01", kJson},
     R"({"max_tokens":4096,"messages":)" + kTurns + R"(,"model":"m-1"})"},

    {"gemini", false, false, kKeyText, "/v1beta/models/m-1:generateContent?key=" + kKeyText, {kJson},
     R"({"contents":)" + kGeminiTurns + "}"},
    {"gemini", false, true, kKeyText, "/v1beta/models/m-1:generateContent?key=" + kKeyText, {kJson},
     R"({"contents":)" + kGeminiTurns + "," + kGeminiSystem + "}"},
    {"gemini", true, false, kKeyText, "/v1beta/models/m-1:streamGenerateContent?alt=sse&key=" + kKeyText, {kJson},
     R"({"contents":)" + kGeminiTurns + "}"},
    {"gemini", true, true, kKeyText, "/v1beta/models/m-1:streamGenerateContent?alt=sse&key=" + kKeyText, {kJson},
     R"({"contents":)" + kGeminiTurns + "," + kGeminiSystem + "}"},
};

// Builds the whole request as the server should receive it, byte for byte. The length is worked
// out from the body: the one-shot openai body without system text is 12 + 68 + 15 = 95 bytes, so
// its last header reads "Content-Length: 95".
std::string expected_wire(const RawResponder& raw, const WireCase& c) {
  std::string wire = "POST " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(raw.port()) +
                     "\r\nAccept: */*\r\n";
  for (const std::string& header : c.headers) wire += header + "\r\n";
  return wire + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
}

TEST(ChatRequests, GoOutExactlyAsEachProviderExpects) {
  RawResponder raw;
  const Endpoints endpoints = endpoints_at(raw.url());
  for (const WireCase& c : kWireCases) {
    ChatArgs args = chat(c.provider, c.key);
    if (c.system) args.system = "Be brief";
    // A streamed case passes here when no piece arrives, a one-shot case when any reply text comes
    // back, even an empty one. What was sent is judged by the comparison below.
    const bool ok = c.streamed ? streamed_pieces(endpoints, args).empty() : chat_once(endpoints, args).has_value();
    EXPECT_TRUE(ok);
    // back() on an empty vector is undefined, so the test has to stop here if nothing arrived.
    ASSERT_FALSE(raw.requests().empty());
    EXPECT_EQ(raw.requests().back(), expected_wire(raw, c))
        << c.provider << (c.streamed ? " streamed" : " one-shot") << (c.system ? " with system" : "");
  }
  // One request a case: a retry or a probing extra request would show up in this count.
  EXPECT_EQ(raw.requests().size(), std::size(kWireCases));
}

// The first call passes its own base with three slashes at the end, which must not show in the
// path. The second passes none and so falls back to the endpoints' address; its empty key must
// leave the authorization header out.
TEST(ModelListRequest, IsAGetUnderTheTrimmedBaseWithAnOptionalBearer) {
  RawResponder raw(RawResponder::ok_response(R"({"models":[{"name":"a"}]})"));
  // Ends after the Accept line, so the request without a bearer needs just one more line break to
  // close its headers, and the one with a bearer needs two.
  const std::string head = "GET /api/tags HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(raw.port()) + "\r\nAccept: */*\r\n";
  const Endpoints endpoints = endpoints_at(raw.url());

  EXPECT_EQ(ollama_models(endpoints, raw.url() + "///", kKeyText), std::vector<std::string>{"a"});
  EXPECT_EQ(ollama_models(endpoints, std::nullopt, ""), std::vector<std::string>{"a"});
  ASSERT_EQ(raw.requests().size(), 2u);
  EXPECT_EQ(raw.requests()[0], head + kBearer + "\r\n\r\n");
  EXPECT_EQ(raw.requests()[1], head + "\r\n");
}

// HTTP clients may announce a large body with "Expect: 100-continue" and hold it back until the
// server agrees. The 2 MiB message is there to provoke that.
TEST(ChatRequests, LargeBodiesGoOutWithoutWaitingForContinue) {
  RawResponder raw;
  ChatArgs args = chat("ollama");
  args.messages = {{"user", std::string(2 << 20, 'x')}};
  EXPECT_TRUE(chat_once(endpoints_at(raw.url()), args));
  ASSERT_EQ(raw.requests().size(), 1u);
  const std::string request = raw.requests()[0];
  // Only the part before the blank line is searched, which keeps the 2 MiB body out of the check
  // and out of a failure message.
  EXPECT_THAT(request.substr(0, request.find("\r\n\r\n")), Not(HasSubstr("Expect")));
}

// ---------------------------------------------------------------------------------------------
// Refusals before any request

TEST(ChatRefusals, SendNothing) {
  FakeProvider server;
  const Endpoints endpoints = endpoints_at(server.url());
  // Provider names are matched with their case, so "OpenAI" is unknown although "openai" is not.
  // Ollama has no row, since it works without a key.
  const struct {
    ChatArgs args;
    std::string error;
  } cases[] = {
      {chat("OpenAI"), "Unknown AI provider: OpenAI"},
      {chat(""), "Unknown AI provider: "},
      {chat("openai", std::nullopt), "API key required"},
      {chat("openai-compat", std::nullopt), "API key required"},
      {chat("claude", std::nullopt), "Claude API key required"},
      {chat("gemini", std::nullopt), "Gemini API key required"},
  };
  // Both entry points must refuse with the same text, unlike later failures, where the one-shot
  // and streamed wordings differ.
  for (const auto& c : cases) {
    EXPECT_EQ(once_error(endpoints, c.args), c.error);
    EXPECT_EQ(stream_error(endpoints, c.args), c.error);
  }
  // Checked after the loop, so it covers both calls of every case.
  EXPECT_EQ(server.requests(), 0);
}

TEST(ChatRefusals, UnsendableHeaderValuesAndAddressesAreBuilderErrors) {
  FakeProvider server;
  const Endpoints endpoints = endpoints_at(server.url());
  const std::string ollama_base = server.url();
  // Line breaks, other control characters, NUL and DEL cannot go into a header value. The explicit
  // length of 3 keeps the NUL, at which the literal would otherwise end. Gemini is not tried here
  // because its key travels in the address.
  for (const std::string& bad : std::vector<std::string>{"a\nb", "a\r\nX-Injected: 1", "\x01", std::string("a\0b", 3), "a\x7f"}) {
    EXPECT_EQ(once_error(endpoints, chat("claude", bad)), "Claude request failed: builder error");
    // One-shot errors begin with the provider's label, streamed ones with its name as the caller
    // gave it: "Claude" against "claude", and "OpenAI" against "openai-compat".
    EXPECT_EQ(stream_error(endpoints, chat("claude", bad)), "claude request failed: builder error");
    EXPECT_EQ(once_error(endpoints, chat("openai-compat", bad)), "OpenAI request failed: builder error");
    EXPECT_EQ(once_error(endpoints, chat("ollama", bad)),
              "Ollama request failed (is it running on " + ollama_base + "?): builder error");
    EXPECT_EQ(ollama_models(endpoints, std::nullopt, bad).error(), "Ollama not reachable: builder error");
  }

  ChatArgs empty_base = chat("openai");
  // Set but empty is not the same as unset: it does not fall back to the endpoints' address.
  empty_base.base_url = "";
  EXPECT_EQ(once_error(endpoints, empty_base), "OpenAI request failed: builder error");
  ChatArgs local_file = chat("ollama");
  // Only web addresses can be requested; a file or FTP address fails before anything is sent.
  local_file.base_url = "file:///etc/";
  EXPECT_EQ(stream_error(endpoints, local_file), "ollama request failed: builder error");
  EXPECT_EQ(ollama_models(endpoints, "ftp://127.0.0.1/", std::nullopt).error(), "Ollama not reachable: builder error");
  EXPECT_EQ(server.requests(), 0);

  server.reply("/v1/messages", 200, R"({"content":[{"type":"text","text":"ok"}]})");
  EXPECT_EQ(chat_once(endpoints, chat("claude", "a\tb")), "ok");  // a tab is allowed
  // The counter has run since the start of the test, so the tabbed key's request is the only one
  // that reached the server.
  EXPECT_EQ(server.requests(), 1);
}

// ---------------------------------------------------------------------------------------------
// One-shot replies and their errors

TEST(ChatOnce, AnswersWithTheReplyTextOrTheProvidersError) {
  // If "error.message" is a string, only that text is shown. Otherwise the whole JSON body is
  // written out again with sorted keys, as with the message 7, which is a number. A body that is
  // not JSON is a decoding error whatever the status, so the 502 page's status does not appear. An
  // empty "choices" is an empty reply and not an error, and a status without a standard reason,
  // such as 529, gets a placeholder.
  const struct {
    std::string provider;
    std::string path;
    int status;
    std::string body;
    std::string content_type;
    std::string outcome;
  } cases[] = {
      {"ollama", "/api/chat", 200, R"({"message":{"role":"assistant","content":"Hi"}})", "application/json",
       "(no error) Hi"},
      {"openai", "/v1/chat/completions", 200, R"({"choices":[]})", "application/json", "(no error) "},
      {"gemini", "/v1beta/models/m-1:generateContent", 200, R"({"candidates":[{"content":{"parts":[{"text":"G"}]}}]})",
       "application/json", "(no error) G"},
      {"openai-compat", "/v1/chat/completions", 401, R"({"error":{"message":"Incorrect API key","type":"auth"}})",
       "application/json", "OpenAI error 401 Unauthorized: Incorrect API key"},
      {"ollama", "/api/chat", 404, R"({"error":"model \"m-1\" not found", "code":{"z":1,"a":2}})", "application/json",
       R"(Ollama error 404 Not Found: {"code":{"a":2,"z":1},"error":"model \"m-1\" not found"})"},
      {"claude", "/v1/messages", 500, R"({"error":"boom","at":1})", "application/json",
       R"(Claude error 500 Internal Server Error: {"at":1,"error":"boom"})"},
      {"gemini", "/v1beta/models/m-1:generateContent", 400, R"({"error":{"message":7}})", "application/json",
       R"(Gemini error 400 Bad Request: {"error":{"message":7}})"},
      {"openai", "/v1/chat/completions", 529, R"({"error":{"message":"overloaded"}})", "application/json",
       "OpenAI error 529 <unknown status code>: overloaded"},
      {"gemini", "/v1beta/models/m-1:generateContent", 502, "<html><body>Bad gateway</body></html>", "text/html",
       "Gemini returned an unexpected response: error decoding response body"},
      {"claude", "/v1/messages", 200, "", "application/json",
       "Claude returned an unexpected response: error decoding response body"},
  };
  for (const auto& c : cases) {
    // A new server for each case, because several cases give different replies on the same path.
    FakeProvider server;
    server.reply(c.path, c.status, c.body, c.content_type);
    const std::string outcome = once_error(endpoints_at(server.url()), chat(c.provider));
    EXPECT_EQ(outcome, c.outcome) << c.provider << " " << c.status;
    expect_discreet(outcome, server.url());
  }
}

TEST(ChatOnce, ReportsTransportFailuresWithoutTheAddress) {
  // An address where nothing listens, so connecting fails at once.
  const std::string refused = testing::refused_url();
  const Endpoints nowhere = endpoints_at(refused);
  // Ollama's message names the base address on purpose, to help the user find the server that is
  // not running. That is why expect_discreet is not applied to it.
  EXPECT_EQ(once_error(nowhere, chat("ollama")),
            "Ollama request failed (is it running on " + refused + "?): error sending request");
  ChatArgs slash = chat("ollama");
  slash.base_url = refused + "/";
  // The address is quoted as the caller gave it, slash included, although the slash is trimmed for
  // the request itself.
  EXPECT_EQ(once_error(nowhere, slash), "Ollama request failed (is it running on " + refused + "/?): error sending request");
  for (const char* provider : {"gemini", "claude", "openai"}) {
    const std::string error = once_error(nowhere, chat(provider));
    EXPECT_EQ(error, std::string(provider_label(provider)) + " request failed: error sending request");
    expect_discreet(error, refused);
  }

  FakeProvider loop;
  // Redirects to itself, so only the client's own limit can end the loop.
  loop.route("/v1beta/models/m-1:generateContent",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/v1beta/models/m-1:generateContent"); });
  loop.route("/v1/messages", [](const httplib::Request&, httplib::Response& res) {
    // Status 307 asks for the same method and body at the new address, here a file, which the
    // client must refuse to follow.
    res.set_redirect("file:///etc/passwd", 307);
  });
  EXPECT_EQ(once_error(endpoints_at(loop.url()), chat("gemini")), "Gemini request failed: error following redirect");
  EXPECT_EQ(once_error(endpoints_at(loop.url()), chat("claude")), "Claude request failed: error following redirect");
  EXPECT_EQ(loop.requests(), 12);  // the first request, ten redirects followed, and the one redirect to a file

  // Promises 100 bytes of body but sends 11.
  RawResponder truncated("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"message\":");
  const Endpoints cut = endpoints_at(truncated.url());
  EXPECT_EQ(once_error(cut, chat("claude")), "Claude returned an unexpected response: error decoding response body");
  // The server was reached, so the model list reports the bare decoding error without "Ollama not
  // reachable".
  EXPECT_EQ(ollama_models(cut, std::nullopt, std::nullopt).error(), "error decoding response body");
}

// ---------------------------------------------------------------------------------------------
// Model list

TEST(OllamaModels, ReadsNamesWhateverTheStatus) {
  FakeProvider server;
  // Entries without a name, or with one that is not a string, are skipped and do not spoil the
  // rest of the list.
  server.reply("/api/tags", 200, R"({"models":[{"name":"llama3.1:8b"},{"model":"x"},{"name":3},{"name":"qwen"}]})");
  EXPECT_EQ(ollama_models(endpoints_at(server.url()), std::nullopt, std::nullopt),
            (std::vector<std::string>{"llama3.1:8b", "qwen"}));

  FakeProvider missing;
  // The status is not looked at: this body is valid JSON without "models", which makes an empty
  // list and no error.
  missing.reply("/api/tags", 404, R"({"error":"not found"})");
  EXPECT_EQ(ollama_models(endpoints_at(missing.url()), std::nullopt, std::nullopt), std::vector<std::string>{});

  FakeProvider html;
  html.reply("/api/tags", 200, "<html></html>", "text/html");
  EXPECT_EQ(ollama_models(endpoints_at(html.url()), std::nullopt, std::nullopt).error(), "error decoding response body");

  EXPECT_EQ(ollama_models(endpoints_at(testing::refused_url()), std::nullopt, std::nullopt).error(),
            "Ollama not reachable: error sending request");
}

// ---------------------------------------------------------------------------------------------
// Streamed replies

TEST(ChatStream, SendsEachProvidersPiecesInOrder) {
  // The chunks are cut in awkward places: inside a JSON key for ollama, between an event and its
  // blank line for openai-compat, and inside the three bytes of the euro sign for claude. Empty
  // texts and events without text give no piece. A last line or event without its terminator still
  // counts when the stream ends normally, as for ollama and gemini. Gemini's "x" is missing from
  // the expected pieces because only the first part of a candidate is read.
  const struct {
    std::string provider;
    std::string path;
    std::vector<std::string> chunks;
    std::vector<std::string> pieces;
  } cases[] = {
      {"ollama", "/api/chat",
       {R"({"message":{"content":"Hel"}})" "\n" R"({"message":{"con)", R"(tent":"lo"}})" "\n",
        R"({"message":{"content":""}})" "\n" R"({"message":{"content":" \u00e9"},"done":true})"},
       {"Hel", "lo", " \xc3\xa9"}},
      {"openai-compat", "/v1/chat/completions",
       {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\r\n\r\n",
        "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\r\n\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}",
        "\r\n\r\ndata: [DONE]\r\n\r\n"},
       {"A", "B"}},
      {"claude", "/v1/messages",
       {"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{}}\n\n",
        "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"\xe2\x82",
        "\xac" "1\"}}\n\nevent: ping\ndata: {\"type\":\"ping\"}\n\n",
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"2\"}}\n\n"},
       {"\xe2\x82\xac" "1", "2"}},
      {"gemini", "/v1beta/models/m-1:streamGenerateContent",
       {"data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"G\"},{\"text\":\"x\"}]}}]}\r\n\r\n",
        "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"H\"}]}}]}"},
       {"G", "H"}},
      {"openai", "/v1/chat/completions", {"data: {\"error\":{\"message\":\"quota exceeded\"}}\n\n"}, {}},
  };
  for (const auto& c : cases) {
    FakeProvider server;
    server.stream(c.path, c.chunks);
    std::expected<void, std::string> result;
    EXPECT_EQ(streamed_pieces(endpoints_at(server.url()), chat(c.provider), &result), c.pieces) << c.provider;
    // A stream without a single piece still ends as a success, as in the last case.
    EXPECT_TRUE(result) << c.provider;
  }
}

TEST(ChatStream, KeepsThePiecesSentBeforeTheStreamBreaks) {
  RawResponder raw([](int fd, const std::string&) {
    // Two whole events, then half a third one, then the connection drops mid-chunk.
    testing::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
                               http_chunk("data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\n") +
                               http_chunk("data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\n\n") +
                               "40\r\ndata: {\"choices\":[{\"delta\":{\"content\":\"C\"}}]}");
  });
  std::expected<void, std::string> result;
  // The third chunk announces 0x40 = 64 bytes and delivers 45. Its JSON is complete, but no blank
  // line follows, and after a broken connection the unfinished event is dropped, so "C" must not
  // appear.
  EXPECT_EQ(streamed_pieces(endpoints_at(raw.url()), chat("openai"), &result), (std::vector<std::string>{"A", "B"}));
  // Reading error() from a success is undefined, so a wrong success has to stop the test here.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "stream error: error decoding response body");
}

TEST(ChatStream, RejectsErrorStatusesWithTheBodyAsReceived) {
  FakeProvider server;
  // The double space and the line break show that the body is passed on untouched, with no message
  // picked out of it as in one-shot calls. The byte 0xFF cannot occur in UTF-8 and comes out as
  // U+FFFD, the bytes EF BF BD.
  const std::string body = "{\"type\":\"error\",  \"error\":{\"message\":\"invalid x-api-key\"}}\n\xff";
  server.reply("/v1/messages", 401, body);
  server.reply("/v1beta/models/m-1:streamGenerateContent", 529, "overloaded");
  const Endpoints endpoints = endpoints_at(server.url());
  std::expected<void, std::string> result;
  EXPECT_TRUE(streamed_pieces(endpoints, chat("claude"), &result).empty());
  EXPECT_EQ(result.error(),
            "claude error 401 Unauthorized: {\"type\":\"error\",  \"error\":{\"message\":\"invalid x-api-key\"}}\n\xef\xbf\xbd");
  EXPECT_EQ(stream_error(endpoints, chat("gemini")), "gemini error 529 <unknown status code>: overloaded");

  const std::string refused = testing::refused_url();
  const std::string error = stream_error(endpoints_at(refused), chat("openai-compat"));
  EXPECT_EQ(error, "openai-compat request failed: error sending request");
  expect_discreet(error, refused);
}

// ---------------------------------------------------------------------------------------------
// Replies that never end

// The product holds up to 64 MiB of one reply; these tests lower the cap to 1 MiB to stay quick.
constexpr std::size_t kTestCap = 1 << 20;

// Changes a copy, so other endpoints keep their own cap.
Endpoints capped(const std::string& url) {
  Endpoints endpoints = endpoints_at(url);
  endpoints.reply_cap = kTestCap;
  return endpoints;
}

// Answers with `head`, then `unit` over and over until the client hangs up.
RawResponder endless(std::string head, std::string unit) {
  // Captures by value: the responder is returned and runs the handler after this function's
  // parameters are gone.
  return RawResponder([head, unit](int fd, const std::string&) {
    if (!testing::write_all(fd, head)) return;
    // A failed write is the only way out of the loop, and it comes when the client closes the
    // connection.
    while (testing::write_all(fd, unit)) {
    }
  });
}

TEST(EndlessReplies, StopAtTheCapWithAnErrorNamingIt) {
  // The other checks run with the lowered cap, so the real one is pinned here.
  EXPECT_EQ(production_endpoints().reply_cap, std::size_t{64} << 20);
  EXPECT_EQ(cap_text(kReplyCap), "64 MiB");

  // 16 KiB, so 64 blocks fill the 1 MiB cap.
  const std::string block(16 << 10, 'x');
  // With no Content-Length the body lasts until the connection closes, and the client cannot
  // refuse it by its announced size.
  const std::string ok_head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  {
    const RawResponder server = endless(ok_head, block);
    EXPECT_EQ(once_error(capped(server.url()), chat("openai")),
              "OpenAI returned an unexpected response: response body larger than 1 MiB");
    EXPECT_EQ(ollama_models(capped(server.url()), std::nullopt, std::nullopt).error(), "response body larger than 1 MiB");
  }
  {
    // One whole line, then a second that never ends. The first must still be delivered, and the
    // error speaks of a line because a stream is limited by line and not by its total.
    const RawResponder server = endless(ok_head + R"({"message":{"content":"Hi"}})" "\n" R"({"message":{"content":")", block);
    std::expected<void, std::string> result;
    EXPECT_EQ(streamed_pieces(capped(server.url()), chat("ollama"), &result), std::vector<std::string>{"Hi"});
    EXPECT_EQ(result.error(), "stream error: line longer than 1 MiB");
  }
  {
    // The body of an error status is read under the same cap, and the status stays in the message
    // when the cap cuts it off.
    const RawResponder server = endless("HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n\r\n", block);
    EXPECT_EQ(stream_error(capped(server.url()), chat("claude")),
              "claude error 500 Internal Server Error: response body larger than 1 MiB");
  }
}

TEST(EndlessReplies, ABodyOfExactlyTheCapIsStillRead) {
  const auto garbage_of_size = [](std::size_t size) {
    return RawResponder("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'x'));
  };
  const RawResponder at_cap = garbage_of_size(kTestCap);
  // The decoding error is the proof here: all 1,048,576 bytes were accepted and only then failed
  // as JSON. One byte more gives the size error below.
  EXPECT_EQ(once_error(capped(at_cap.url()), chat("gemini")),
            "Gemini returned an unexpected response: error decoding response body");
  const RawResponder past_cap = garbage_of_size(kTestCap + 1);
  EXPECT_EQ(once_error(capped(past_cap.url()), chat("gemini")),
            "Gemini returned an unexpected response: response body larger than 1 MiB");
}

TEST(EndlessReplies, AStreamOfNormalPiecesRunsPastTheCap) {
  // Forty lines of 64 KiB each: two and a half times the cap in all, every line well under it.
  const std::string text(64 << 10, 'a');
  const std::string line = R"(data: {"choices":[{"delta":{"content":")" + text + "\"}}]}\n\n";
  FakeProvider server;
  // The handlers hold a reference to `line`, which is declared before the server and therefore
  // outlives it.
  server.route("/v1/chat/completions", [&line](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&line](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 40; ++i) sink.write(line.data(), line.size());
      // Marks the end of the chunked body; without it the library would call the provider again
      // for more.
      sink.done();
      return true;
    });
  });
  std::size_t pieces = 0;
  std::size_t bytes = 0;
  const auto result = chat_stream(capped(server.url()), chat("openai"), [&](std::string_view piece) {
    ++pieces;
    bytes += piece.size();
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(pieces, 40u);
  // 40 times 65,536 is 2,621,440 bytes, so no text was lost or cut on the way.
  EXPECT_EQ(bytes, 40 * text.size());
}

// ---------------------------------------------------------------------------------------------
// Proxies

class ScopedEnv {
 public:
  // Sets the variable, or removes it when `value` is null. The old value is read first and copied,
  // since setenv may invalidate what getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Puts the old value back, or removes the variable if it did not exist before.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  // Empty if the variable was not set, which is different from being set to an empty string.
  std::optional<std::string> old_;
};

TEST(Proxy, UpperCaseHttpProxyIsHonouredForHttpAddresses) {
  RawResponder proxy(RawResponder::ok_response(R"({"models":[{"name":"via-proxy"}]})"));
  // The other proxy variables are cleared so that the settings of the machine running the test
  // cannot decide the outcome. REQUEST_METHOD marks a CGI process, in which clients commonly
  // ignore HTTP_PROXY because a request header can set it there.
  const ScopedEnv lower("http_proxy", nullptr), all("ALL_PROXY", nullptr), all_lower("all_proxy", nullptr),
      no("NO_PROXY", nullptr), no_lower("no_proxy", nullptr), cgi("REQUEST_METHOD", nullptr),
      upper("HTTP_PROXY", proxy.url().c_str());
  // Nothing listens at the target itself: only the proxy can answer.
  const std::string target = testing::refused_url();
  EXPECT_EQ(ollama_models(endpoints_at(proxy.url()), target, std::nullopt), std::vector<std::string>{"via-proxy"});
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A client talking to a proxy puts the full address in the request line, where a direct request
  // has only the path.
  EXPECT_THAT(proxy.requests()[0], ::testing::StartsWith("GET " + target + "/api/tags HTTP/1.1\r\n"));
}

}  // namespace
}  // namespace quorin::desktop::ai
