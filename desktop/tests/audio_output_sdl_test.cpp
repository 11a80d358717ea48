#include "audio/audio_output_sdl.hpp"
#include "audio/sdl_library.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>

#include "quorin/base/file_io.hpp"
#include "signals.hpp"

namespace quorin::desktop::audio {
namespace {

using audiosep::testing::WavLayout;
using audiosep::testing::wav_file;
using namespace std::chrono_literals;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A sine of `seconds` at `hz` in every channel, as a WAV file of the given layout.
std::vector<std::uint8_t> tone(const WavLayout& layout, double hz, double seconds, double amplitude = 0.5) {
  std::string data;
  const auto frames = static_cast<std::size_t>(seconds * layout.sample_rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / layout.sample_rate);
    for (unsigned c = 0; c < layout.channels; ++c) {
      if (layout.format_tag == 3) {
        const float f = static_cast<float>(v);
        data.append(reinterpret_cast<const char*>(&f), 4);
        continue;
      }
      const int bits = layout.bits;
      const auto scaled = static_cast<std::int64_t>(std::lround(v * (std::pow(2.0, bits - 1) - 1)));
      const std::int64_t stored = bits == 8 ? scaled + 128 : scaled;
      for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<char>((stored >> (8 * b)) & 0xFF));
    }
  }
  return bytes_of(wav_file(layout, data));
}

class SdlOutput : public ::testing::Test {
 protected:
  void use_driver(const char* name) { ::setenv("SDL_AUDIODRIVER", name, 1); }
  // Captures what the mixer writes (signed 16-bit mono at 44,100 Hz) into a file.
  std::string use_disk() {
    use_driver("disk");
    const std::string path = dir_.file("mixed.raw");
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    return path;
  }
  static std::vector<std::int16_t> read_capture(const std::string& path) {
    auto raw = base::read_file(path);
    EXPECT_TRUE(raw) << raw.error();
    std::vector<std::int16_t> samples(raw.value_or("").size() / 2);
    std::memcpy(samples.data(), raw.value_or("").data(), samples.size() * 2);
    return samples;
  }
  audiosep::testing::TempDir dir_;
};

TEST_F(SdlOutput, AcceptsExactlyTheWavFormatsOfThePlayer) {
  use_driver("dummy");
  auto device = open_sdl_output();
  ASSERT_TRUE(device);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* refusal;  // null: plays
  };
  std::vector<std::uint8_t> adpcm = tone({1, false, 1, 44100, 16}, 440, 0.05);
  adpcm[34] = 2;  // format tag 2, ADPCM, which the decoder would otherwise take
  const Case cases[] = {
      {"8-bit", tone({1, false, 1, 44100, 8}, 440, 0.5), nullptr},
      {"16-bit stereo", tone({1, false, 2, 44100, 16}, 440, 0.5), nullptr},
      {"24-bit", tone({1, false, 2, 48000, 24}, 440, 0.5), nullptr},
      {"32-bit", tone({1, false, 1, 44100, 32}, 440, 0.5), nullptr},
      {"float", tone({3, false, 2, 44100, 32}, 440, 0.5), nullptr},
      {"extensible float", tone({3, true, 2, 44100, 32}, 440, 0.5), nullptr},
      {"22,050 Hz mono", tone({1, false, 1, 22050, 16}, 440, 0.5), nullptr},
      {"empty", {}, "decode audio: not a RIFF/WAVE file"},
      {"text", bytes_of("not a sound"), "decode audio: not a RIFF/WAVE file"},
      {"sample rate 0", bytes_of(wav_file({1, false, 1, 0, 16}, std::string(64, '\1'))), "decode audio: sample rate 0"},
      {"12-bit", bytes_of(wav_file({1, false, 1, 44100, 12}, std::string(64, '\1'))),
       "decode audio: unsupported sample format: 12-bit integer PCM"},
      {"ADPCM", adpcm, "decode audio: unsupported sample format: format tag 2"},
      {"zero channels", bytes_of(wav_file({1, false, 0, 44100, 16}, std::string(64, '\1'))), "decode audio: zero channels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = device->play(c.bytes);
    if (c.refusal) {
      ASSERT_FALSE(player);
      EXPECT_EQ(player.error(), c.refusal);
    } else {
      ASSERT_TRUE(player) << player.error();
      EXPECT_FALSE((*player)->ended());
    }
  }
}

TEST_F(SdlOutput, MixerGrowsPastItsChannelCount) {
  use_driver("dummy");
  MixerOutput output(open_sdl_output());
  // Long enough that none has ended before the last starts, even on a slow sanitizer build.
  for (int i = 0; i < 20; ++i) output.apply(PlayBackground{tone({1, false, 1, 44100, 16}, 220 + i, 20.0)});
  EXPECT_EQ(output.player_count(), 20u);
}

TEST_F(SdlOutput, WithoutAnyOutputCommandsAreDrainedUntilTheChannelCloses) {
  use_driver("quorin-no-such-driver");
  EXPECT_EQ(open_sdl_output(), nullptr);
  auto [sender, receiver] = make_audio_channel();
  std::thread thread([receiver = std::move(receiver)]() mutable { play_on_default_output(receiver); });
  EXPECT_TRUE(sender.send(Play{tone({1, false, 1, 44100, 16}, 440, 0.1)}));
  EXPECT_TRUE(sender.send(PlayBackground{{1, 2, 3}}));
  EXPECT_TRUE(sender.send(Stop{}));
  { AudioSender closed = std::move(sender); }
  thread.join();  // returns only because the channel closed
}

// The libraries are opened by name at run time; a missing one, or one without the functions,
// ends in a text that names it rather than in a crash.
TEST(SdlLibrary, LoadsByNameOrSaysWhatIsMissing) {
  struct Case {
    const char* sdl_name;
    const char* mixer_name;
    const char* error;  // null: loads
  };
  const Case cases[] = {
      {kSdlLibrary, kMixerLibrary, nullptr},
      {"libquorin-no-such-sdl.so.0", kMixerLibrary, "cannot load libquorin-no-such-sdl.so.0: "},
      {kSdlLibrary, "libquorin-no-such-mixer.so.0", "cannot load libquorin-no-such-mixer.so.0: "},
      {kSdlLibrary, "libm.so.6", "libm.so.6 has no function Mix_OpenAudioDevice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mixer_name);
    const auto loaded = load_sdl(c.sdl_name, c.mixer_name);
    if (!c.error) {
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_NE(loaded->Mix_PlayChannel, nullptr);
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_TRUE(loaded.error().starts_with(c.error)) << loaded.error();
    }
  }
}

// Indices of the first and last samples above a quarter of full scale, and the rising zero
// crossings between them.
struct Burst {
  std::size_t first = 0, last = 0, rising = 0, first_rise = 0, last_rise = 0;
  double hz() const { return static_cast<double>(rising - 1) * 44100 / static_cast<double>(last_rise - first_rise); }
};
Burst find_burst(const std::vector<std::int16_t>& s) {
  Burst b;
  bool seen = false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 8192) {
      if (!seen) b.first = i;
      b.last = i;
      seen = true;
    }
  for (std::size_t i = b.first + 1; i <= b.last; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (b.rising++ == 0) b.first_rise = i;
      b.last_rise = i;
    }
  return b;
}

TEST_F(SdlOutput, TonesComeOutAtTheirPitchAndLength) {
  const WavLayout layouts[] = {{1, false, 1, 22050, 16}, {3, false, 2, 44100, 32}};
  for (const WavLayout& layout : layouts) {
    SCOPED_TRACE(layout.sample_rate);
    const std::string capture = use_disk();
    {
      MixerOutput output(open_sdl_output());
      output.apply(PlayBackground{tone(layout, 440, 0.5, 0.9)});
      std::this_thread::sleep_for(900ms);
    }
    const auto mixed = read_capture(capture);
    const Burst b = find_burst(mixed);
    ASSERT_GT(b.last, b.first);
    const double seconds = static_cast<double>(b.last - b.first) / 44100;
    EXPECT_NEAR(seconds, 0.5, 0.002);
    EXPECT_NEAR(b.hz(), 440.0, 1.0);
  }
}

TEST_F(SdlOutput, StopSilencesTheSoundFromThenOn) {
  const std::string capture = use_disk();
  {
    MixerOutput output(open_sdl_output());
    output.apply(Play{tone({1, false, 1, 44100, 16}, 440, 3.0, 0.9)});
    std::this_thread::sleep_for(300ms);
    output.apply(Stop{});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(output.player_count(), 0u);
  }
  const auto mixed = read_capture(capture);
  const Burst b = find_burst(mixed);
  ASSERT_GT(b.last, b.first);
  EXPECT_LT(b.last - b.first, 2 * 44100u);  // well before the tone's own end
  EXPECT_GT(mixed.size() - b.last, 2048u);  // and silence was mixed after it
  for (std::size_t i = b.last + 64; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0) << i;
}

}  // namespace
}  // namespace quorin::desktop::audio
