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

class AiCommands : public ::testing::Test {
 protected:
  std::vector<std::string> call(std::string_view cmd, std::string args_json) {
    ipc::CommandTable table = ipc::CommandTable::surface();
    bind_ai_commands(table, ai::testing::endpoints_at(server.url()));
    ipc::Dispatcher dispatcher(std::move(table), *state, runtime);
    auto responder = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher.invoke(cmd, *ipc::RawArgs::parse(std::move(args_json)), responder));
    return responder->wait();
  }

  FakeProvider server;
  std::unique_ptr<AppState> state = make_app_state(audio::AudioSender{});
  ipc::Runtime runtime;
};

TEST_F(AiCommands, StreamedPiecesReachTheChannelInOrderBeforeTheResult) {
  server.stream("/v1/messages", {"data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"one\"}}\n\n",
                                 "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\" two\"}}\n\n"
                                 "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\" \\\"3\\\"\"}}\n\n"});
  const auto events = call("ai_chat_stream",
                           R"({"provider":"claude","model":"m","apiKey":"k","system":null,)"
                           R"("messages":[{"role":"user","content":"count"}],"onChunk":{"__channel__":7}})");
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
  const std::string chat_args = R"({"provider":"ollama","model":"m","messages":[["user","hello"]]})";
  EXPECT_EQ(call("ai_chat", chat_args), std::vector<std::string>{R"({"ok":true,"value":"Hi"})"});
  EXPECT_EQ(call("ai_ollama_models", "{}"), std::vector<std::string>{R"({"ok":true,"value":["a","b"]})"});
  EXPECT_EQ(call("ai_chat", R"({"provider":"gemini","model":"m","messages":[]})"),
            std::vector<std::string>{R"({"ok":false,"error":"Gemini API key required"})"});
  EXPECT_EQ(server.requests(), 2);
}

TEST_F(AiCommands, BadArgumentsRejectTheCallBeforeAnyRequest) {
  EXPECT_EQ(call("ai_chat", R"({"provider":"ollama","model":"m"})"),
            std::vector<std::string>{
                R"({"ok":false,"error":"invalid args `messages` for command `ai_chat`: command ai_chat missing required key messages"})"});
  EXPECT_EQ(call("ai_chat_stream", R"({"provider":"ollama","model":"m","messages":[{"role":"user"}],"onChunk":{"__channel__":1}})"),
            std::vector<std::string>{
                R"({"ok":false,"error":"invalid args `messages` for command `ai_chat_stream`: missing field `content`"})"});
  EXPECT_EQ(server.requests(), 0);
}

}  // namespace
}  // namespace quorin::desktop
