// The AI commands through the real dispatcher and runtime, answered to a recording responder.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ai_fake_servers.hpp"
#include "commands/ai_commands.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"

namespace quorin::desktop {
namespace {

using ai::testing::FakeProvider;

// Records channel messages and the reply in the order they reach the page.
class RecordingResponder : public ipc::Responder {
 public:
  // Shares one list and one lock with channel_message(), so a test can check that the pieces came
  // before the reply. Setting replied_ under that lock keeps wait() from missing the wake-up.
  void reply(ipc::Reply reply) override {
    std::lock_guard lock(mutex_);
    events_.push_back(ipc::encode_reply_line(reply));
    replied_ = true;
    cv_.notify_all();
  }
  bool channel_message(std::uint64_t channel_id, std::string json_text) override {
    std::lock_guard lock(mutex_);
    events_.push_back("channel " + std::to_string(channel_id) + " " + json_text);
    return true;
  }
  // Blocks until reply() has run or 30 seconds have passed. After a timeout it returns whatever
  // was recorded so far, so a call that gives no answer shows up as a failed comparison.
  std::vector<std::string> wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return replied_; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool replied_ = false;
  std::vector<std::string> events_;
};

// The order of the fields matters: the dispatcher is built from the server's address, the state
// and the runtime, so it comes last. Destruction runs the other way, which keeps those three alive
// until the dispatcher is gone.
class AiCommands : public ::testing::Test {
 protected:
  // Starts the call and returns at once, as the dispatcher does for the page.
  std::shared_ptr<RecordingResponder> start(std::string_view cmd, std::string args_json) {
    auto responder = std::make_shared<RecordingResponder>();
    // The parse result is dereferenced unchecked, so args_json must be well-formed JSON. A call
    // with a missing argument is still accepted here; its error comes through the responder.
    EXPECT_TRUE(dispatcher.invoke(cmd, *ipc::RawArgs::parse(std::move(args_json)), responder));
    return responder;
  }
  std::vector<std::string> call(std::string_view cmd, std::string args_json) {
    return start(cmd, std::move(args_json))->wait();
  }

  // Starts from the whole command surface and binds only the AI commands to addresses under `url`,
  // so the tests use the same command names as the page.
  static ipc::CommandTable table_at(const std::string& url) {
    ipc::CommandTable table = ipc::CommandTable::surface();
    bind_ai_commands(table, ai::testing::endpoints_at(url));
    return table;
  }

  FakeProvider server;
  std::unique_ptr<AppState> state = make_app_state(audio::AudioSender{});
  ipc::Runtime runtime;
  ipc::Dispatcher dispatcher{table_at(server.url()), *state, runtime};
};

TEST_F(AiCommands, StreamedPiecesReachTheChannelInOrderBeforeTheResult) {
  // Two chunks carry three events, because the second element holds two of them. Three channel
  // messages are expected, so pieces follow the events and not the framing of the body.
  server.stream("/v1/messages", {"data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"one\"}}\n\n",
                                 "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\" two\"}}\n\n"
                                 "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\" \\\"3\\\"\"}}\n\n"});
  const auto events = call("ai_chat_stream",
                           R"({"provider":"claude","model":"m","apiKey":"k","system":null,)"
                           R"("messages":[{"role":"user","content":"count"}],"onChunk":{"__channel__":7}})");
  // Each piece is encoded again as a JSON string, which is why the quotes around 3 come out
  // escaped. The final value is null because the text has already gone through channel 7.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(channel 7 "one")",
                        R"(channel 7 " two")",
                        R"(channel 7 " \"3\"")",
                        R"({"ok":true,"value":null})",
                    }));
}

TEST_F(AiCommands, AnswerWithTextsListsAndErrorTexts) {
  server.reply("/api/chat", 200, R"({"message":{"content":"Hi"}})");
  server.reply("/api/tags", 200, R"({"models":[{"name":"a"},{"name":"b"}]})");
  // Turns are given to ai_chat as [role, content] pairs, while the ai_chat_stream calls in these
  // tests give objects with named fields.
  const std::string chat_args = R"({"provider":"ollama","model":"m","messages":[["user","hello"]]})";
  EXPECT_EQ(call("ai_chat", chat_args), std::vector<std::string>{R"({"ok":true,"value":"Hi"})"});
  EXPECT_EQ(call("ai_ollama_models", "{}"), std::vector<std::string>{R"({"ok":true,"value":["a","b"]})"});
  EXPECT_EQ(call("ai_chat", R"({"provider":"gemini","model":"m","messages":[]})"),
            std::vector<std::string>{R"({"ok":false,"error":"Gemini API key required"})"});
  // The Gemini call has no apiKey and ends before anything is sent, so only the two Ollama calls
  // are counted.
  EXPECT_EQ(server.requests(), 2);
}

TEST_F(AiCommands, BadArgumentsRejectTheCallBeforeAnyRequest) {
  // The first call lacks `messages` altogether, the second has a turn without `content`. Both
  // errors name the argument and the command, but only the second names the inner field.
  EXPECT_EQ(call("ai_chat", R"({"provider":"ollama","model":"m"})"),
            std::vector<std::string>{
                R"({"ok":false,"error":"invalid args `messages` for command `ai_chat`: command ai_chat missing required key messages"})"});
  EXPECT_EQ(call("ai_chat_stream", R"({"provider":"ollama","model":"m","messages":[{"role":"user"}],"onChunk":{"__channel__":1}})"),
            std::vector<std::string>{
                R"({"ok":false,"error":"invalid args `messages` for command `ai_chat_stream`: missing field `content`"})"});
  EXPECT_EQ(server.requests(), 0);
}

// However many calls wait on a host that never answers, a later call is answered at once; the
// stalled ones fail when that host goes away.
TEST_F(AiCommands, StalledCallsDoNotHoldBackALaterOne) {
  server.reply("/api/chat", 200, R"({"message":{"content":"Hi"}})");
  // Held by pointer so that the test can end this server midway, while the calls to it are still
  // waiting.
  auto silent = std::make_unique<ai::testing::SilentServer>();
  const auto chat_at = [](const std::string& url) {
    return R"({"provider":"ollama","model":"m","baseUrl":")" + url + R"(","messages":[]})";
  };
  std::vector<std::shared_ptr<RecordingResponder>> stalled;
  // start() does not wait for an answer, so all 100 calls are outstanding together when the next
  // one is made.
  for (int k = 0; k < 100; ++k) stalled.push_back(start("ai_chat", chat_at(silent->url())));

  EXPECT_EQ(call("ai_chat", chat_at(server.url())), std::vector<std::string>{R"({"ok":true,"value":"Hi"})"});

  // Copied before the reset because the expected error text below still needs the address.
  const std::string silent_url = silent->url();
  silent.reset();
  for (const auto& responder : stalled) {
    const auto events = responder->wait();
    // Asserted before events[0] is read, since a wait that timed out returns an empty list. Only
    // the start of the error is compared; what follows the colon depends on how the connection
    // broke.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with(R"({"ok":false,"error":"Ollama request failed (is it running on )" + silent_url +
                                      "?): "))
        << events[0];
  }
}

}  // namespace
}  // namespace quorin::desktop
