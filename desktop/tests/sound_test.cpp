/*
 * Follows a sound command from the dispatcher into the audio channel and out at the thread that
 * serves it. The sender lives in the app state behind a lock and the receiver belongs to the audio
 * thread; dropping either end is how the other learns that it is over. Most tests hold the
 * receiver themselves and look at what was queued, so no sound device is needed.
 */
#include "commands/sound.hpp"

#include <gtest/gtest.h>

#include <future>

#include "audio/thread.hpp"
#include "commands/bind_all.hpp"
#include "ipc_test_support.hpp"

namespace quorin::desktop {
namespace {

using audio::AudioCommand;

// Shortens a command to its kind and byte count, so that a queue can be compared as a list of
// strings. Whatever is neither of the two play kinds reads as "stop".
std::string describe(const AudioCommand& command) {
  if (const auto* play = std::get_if<audio::Play>(&command)) return "play " + std::to_string(play->bytes.size());
  if (const auto* bg = std::get_if<audio::PlayBackground>(&command)) return "bg " + std::to_string(bg->bytes.size());
  return "stop";
}

TEST(AudioChannel, DeliversInOrderAndEndsWhenTheSenderGoes) {
  auto [sender, receiver] = audio::make_audio_channel();
  ASSERT_TRUE(sender.send(audio::Play{{1, 2}}));
  ASSERT_TRUE(sender.send(audio::Stop{}));
  ASSERT_TRUE(sender.send(audio::PlayBackground{{3}}));
  { auto gone = std::move(sender); }
  // Moving the sender into a block-local object destroyed it at the closing brace. The three
  // queued commands still come out first, and only then does recv return empty and end the loop.
  std::vector<std::string> got;
  while (auto command = receiver.recv()) got.push_back(describe(*command));
  EXPECT_EQ(got, (std::vector<std::string>{"play 2", "stop", "bg 1"}));
}

TEST(AudioChannel, SendingToAGoneReceiverHandsTheCommandBack) {
  auto [sender, receiver] = audio::make_audio_channel();
  { auto gone = std::move(receiver); }
  // A failed send returns the command as its error, so the caller still has the audio bytes: all
  // three are there.
  auto sent = sender.send(audio::Play{{7, 7, 7}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(describe(sent.error()), "play 3");
}

TEST(AudioThread, DrainsUntilTheChannelCloses) {
  auto [sender, receiver] = audio::make_audio_channel();
  std::promise<std::vector<std::string>> seen;
  auto result = seen.get_future();
  // The recorder lives on the audio thread, so its list is handed back through the promise, and
  // only after serve_audio_commands has returned.
  ASSERT_TRUE(audio::start_audio_thread(std::move(receiver), [&seen](audio::AudioReceiver& rx) {
    struct Recorder : audio::AudioOutput {
      std::vector<std::string> got;
      void apply(AudioCommand command) override { got.push_back(describe(command)); }
    } output;
    audio::serve_audio_commands(rx, &output);
    seen.set_value(output.got);
  }));
  ASSERT_TRUE(sender.send(audio::Stop{}));
  ASSERT_TRUE(sender.send(audio::Play{{1}}));
  { auto gone = std::move(sender); }
  // This waits for the serving loop to end, which needs the sender gone: without the block above
  // it would wait forever.
  EXPECT_EQ(result.get(), (std::vector<std::string>{"stop", "play 1"}));
}

TEST(SendAudioCommand, ReportsLockAndStoppedThread) {
  auto [sender, receiver] = audio::make_audio_channel();
  auto state = make_app_state(std::move(sender));
  EXPECT_TRUE(send_audio_command(*state, audio::Stop{}));
  EXPECT_EQ(describe(*receiver.recv()), "stop");

  // The receiver is still alive here, so the error can only come from the lock.
  state->audio.poison_for_test();
  EXPECT_EQ(send_audio_command(*state, audio::Stop{}).error(), "audio state lock");

  // The first state stays poisoned, so the stopped thread needs a state and channel of its own.
  auto [sender2, receiver2] = audio::make_audio_channel();
  auto state2 = make_app_state(std::move(sender2));
  { auto gone = std::move(receiver2); }
  EXPECT_EQ(send_audio_command(*state2, audio::Stop{}).error(), "audio thread stopped");
}

TEST(SoundCommands, QueueTheirCommandAndAnswerNull) {
  auto [sender, receiver] = audio::make_audio_channel();
  auto state = make_app_state(std::move(sender));
  ipc::Runtime runtime;
  ipc::Dispatcher d(command_table(), *state, runtime);
  const std::pair<const char*, const char*> calls[] = {
      {"play_audio", R"({"bytes":[82,73,70,70]})"},
      {"play_audio_bg", R"({"bytes":[1]})"},
      {"stop_audio", "{}"},
      {"play_audio", R"({"bytes":[256]})"},  // refused: nothing queued
  };
  std::vector<std::string> replies;
  for (const auto& [cmd, args] : calls) {
    auto responder = std::make_shared<testing::RecordingResponder>();
    ASSERT_TRUE(d.invoke(cmd, *ipc::RawArgs::parse(args), responder));
    // Waiting for each reply before the next call keeps the queue in call order.
    replies.push_back(responder->wait_reply());
  }
  EXPECT_EQ(replies[0], R"({"ok":true,"value":null})");
  EXPECT_EQ(replies[2], R"({"ok":true,"value":null})");
  // 256 is one more than a byte can hold, so decoding fails before the command reaches the
  // channel.
  EXPECT_EQ(replies[3],
            R"({"ok":false,"error":"invalid args `bytes` for command `play_audio`: invalid value: integer `256`, expected u8"})");
  std::vector<std::string> queued;
  // Exactly three are taken, because the state still holds the sender and the channel has not
  // ended.
  for (int k = 0; k < 3; ++k) queued.push_back(describe(*receiver.recv()));
  EXPECT_EQ(queued, (std::vector<std::string>{"play 4", "bg 1", "stop"}));
}

}  // namespace
}  // namespace quorin::desktop
