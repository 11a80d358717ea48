/*
 * Checks how MixerOutput keeps its list of players and when serve_from_first_sound opens an
 * output, without any audio hardware. A FakeDevice hands out FakePlayers, and all of them write to
 * one shared DeviceLog that the test holds and reads afterwards. Commands reach MixerOutput
 * directly in the player tests and through a real channel in the thread test. Everything runs on
 * the test's own thread, so the log needs no lock and the recorded order is exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "audio/channel.hpp"
#include "audio/players.hpp"
#include "audio/thread.hpp"

namespace quorin::desktop::audio {
namespace {

// What the fake device saw: sounds started, stopped and released, and which have ended.
struct DeviceLog {
  std::vector<int> started;
  std::vector<int> stopped;
  std::vector<int> released;
  // Unlike the other lists, this one is filled by the test: an id added here makes that player's
  // ended() return true.
  std::vector<int> ended;
};

class FakePlayer final : public SoundPlayer {
 public:
  FakePlayer(int id, std::shared_ptr<DeviceLog> log) : id_(id), log_(std::move(log)) {}
  // Release is recorded apart from stop(), so a test can tell a sound that was silenced from one
  // that was dropped after ending by itself.
  ~FakePlayer() override { log_->released.push_back(id_); }
  bool ended() const override { return std::ranges::count(log_->ended, id_) > 0; }
  void stop() override { log_->stopped.push_back(id_); }

 private:
  int id_;
  std::shared_ptr<DeviceLog> log_;
};

// Plays "files" whose first byte is the sound's id; an empty file or id 0 does not decode.
class FakeDevice final : public SoundDevice {
 public:
  explicit FakeDevice(std::shared_ptr<DeviceLog> log) : log_(std::move(log)) {}
  std::expected<std::unique_ptr<SoundPlayer>, std::string> play(std::vector<std::uint8_t> bytes) override {
    // Refused before anything is logged, so such bytes never show up in started. The empty check
    // must come first, as bytes[0] needs an element.
    if (bytes.empty() || bytes[0] == 0) return std::unexpected(std::string("decode audio: not a WAV"));
    log_->started.push_back(bytes[0]);
    return std::make_unique<FakePlayer>(bytes[0], log_);
  }

 private:
  std::shared_ptr<DeviceLog> log_;
};

struct Step {
  // End is not a command: it marks a sound as finished in the log and leaves the output untouched.
  enum Kind { Play, Background, Stop, End } kind;
  int id = 0;  // 0: bytes that do not decode
};

// Ids must be distinct within a case, since releases are matched to starts by id alone, and must
// fit in one byte.
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<int> live;
  std::vector<int> stopped;
};

TEST(AudioPlayers, CommandsActOnThePlayerList) {
  using S = Step;
  const Case cases[] = {
      {"two background sounds both play", {{S::Background, 1}, {S::Background, 2}}, {1, 2}, {}},
      {"play leaves only the new sound", {{S::Background, 1}, {S::Background, 2}, {S::Play, 3}}, {3}, {1, 2}},
      {"stop with nothing playing", {{S::Stop}}, {}, {}},
      {"stop silences every sound in order", {{S::Play, 1}, {S::Background, 2}, {S::Stop}}, {}, {1, 2}},
      {"an invalid play stops everything and adds nothing", {{S::Background, 1}, {S::Background, 2}, {S::Play, 0}}, {}, {1, 2}},
      {"an invalid background sound changes nothing", {{S::Background, 1}, {S::Background, 0}}, {1}, {}},
      {"an ended sound stays until the next command", {{S::Background, 1}, {S::End, 1}}, {1}, {}},
      {"an ended sound is released at the next command", {{S::Background, 1}, {S::Background, 2}, {S::End, 1}, {S::Stop}},
       {}, {2}},
      {"pruning keeps the order of the others", {{S::Background, 1}, {S::Background, 2}, {S::Background, 3}, {S::End, 2},
                                                 {S::Background, 4}, {S::Stop}}, {}, {1, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<DeviceLog>();
    MixerOutput output(std::make_unique<FakeDevice>(log));
    for (const Step& step : c.steps) {
      std::vector<std::uint8_t> bytes;
      // Id 0 leaves the bytes empty, which the fake device refuses. The second byte is not read by
      // it.
      if (step.id) bytes = {static_cast<std::uint8_t>(step.id), 0x52};
      switch (step.kind) {
        case Step::Play: output.apply(audio::Play{bytes}); break;
        case Step::Background: output.apply(PlayBackground{bytes}); break;
        case Step::Stop: output.apply(audio::Stop{}); break;
        // No apply here, so the player remains listed until the next command. With 1 and 2
        // playing, End 1 then Stop releases 1 without stopping it, and stopped holds just 2.
        case Step::End: log->ended.push_back(step.id); break;
      }
    }
    std::vector<int> live;
    // Live means started and not yet released, so an ended sound that has not been pruned still
    // counts, as it does in player_count().
    for (int id : log->started)
      if (std::ranges::count(log->released, id) == 0) live.push_back(id);
    EXPECT_EQ(live, c.live);
    EXPECT_EQ(log->stopped, c.stopped);
    EXPECT_EQ(output.player_count(), c.live.size());
  }
}

TEST(AudioPlayers, ClosingTheOutputSilencesWhatStillPlays) {
  auto log = std::make_shared<DeviceLog>();
  {
    MixerOutput output(std::make_unique<FakeDevice>(log));
    output.apply(PlayBackground{{1}});
    output.apply(PlayBackground{{2}});
  }
  // Read after the scope has destroyed the output; the log survives because the test holds its own
  // reference.
  EXPECT_EQ(log->stopped, (std::vector<int>{1, 2}));
  EXPECT_EQ(log->released, (std::vector<int>{1, 2}));
}

// The output opens with the first sound and plays it; stops before it open nothing, and a window
// that never plays opens nothing at all.
TEST(AudioThread, TheOutputOpensAtTheFirstSound) {
  struct Run {
    const char* name;
    std::vector<AudioCommand> commands;
    int opens;
    std::vector<int> started;
  };
  const Run runs[] = {
      {"nothing asked", {}, 0, {}},
      {"only stops", {Stop{}, Stop{}}, 0, {}},
      {"stops, then sounds", {Stop{}, PlayBackground{{1}}, Stop{}, audio::Play{{2}}}, 1, {1, 2}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    auto log = std::make_shared<DeviceLog>();
    auto [sender, receiver] = make_audio_channel();
    // All commands are queued before anything receives them, and the sender is then destroyed. The
    // serving call below runs on this same thread and needs the closed channel to return.
    for (const AudioCommand& command : run.commands) ASSERT_TRUE(sender.send(command).has_value());
    { auto closing = std::move(sender); }
    int opens = 0;
    serve_from_first_sound(receiver, [&]() -> std::unique_ptr<AudioOutput> {
      // Counts openings. In the last run the first Stop opens nothing, sound 1 opens the output,
      // and the later Stop and sound 2 reuse it, giving one opening.
      ++opens;
      return std::make_unique<MixerOutput>(std::make_unique<FakeDevice>(log));
    });
    EXPECT_EQ(opens, run.opens);
    // The sound that caused the opening must be in this list too, not just those that follow it.
    EXPECT_EQ(log->started, run.started);
  }
}

}  // namespace
}  // namespace quorin::desktop::audio
