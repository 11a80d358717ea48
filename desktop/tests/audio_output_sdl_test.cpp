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

// A sine of `seconds` at hz[c] in channel c (0: silence), as a WAV file of the given layout.
std::vector<std::uint8_t> tones(const WavLayout& layout, const std::vector<double>& hz, double seconds, double amplitude = 0.5) {
  std::string data;
  const auto frames = static_cast<std::size_t>(seconds * layout.sample_rate);
  for (std::size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < layout.channels; ++c) {
      const double v = amplitude * std::sin(2 * std::numbers::pi * hz[c] * static_cast<double>(i) / layout.sample_rate);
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

// The same sine in every channel.
std::vector<std::uint8_t> tone(const WavLayout& layout, double hz, double seconds, double amplitude = 0.5) {
  return tones(layout, std::vector<double>(layout.channels, hz), seconds, amplitude);
}

// What the disk driver wrote, one vector of samples (-1..1) per device channel.
struct Capture {
  int rate = 0;
  std::vector<std::vector<float>> channels;
};

class SdlOutput : public ::testing::Test {
 protected:
  void use_driver(const char* name) { ::setenv("SDL_AUDIODRIVER", name, 1); }
  // Sends what the output writes, in the device's own format, to a file.
  std::string use_disk() {
    use_driver("disk");
    const std::string path = dir_.file("mixed.raw");
    ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    return path;
  }
  static Capture read_capture(const std::string& path, const OutputFormat& format) {
    auto raw = base::read_file(path);
    EXPECT_TRUE(raw) << raw.error();
    const std::string bytes = raw.value_or("");
    const std::size_t width = SDL_AUDIO_BITSIZE(format.format) / 8;
    const std::size_t frames = bytes.size() / (width * static_cast<std::size_t>(format.channels));
    Capture capture{format.rate, std::vector<std::vector<float>>(static_cast<std::size_t>(format.channels))};
    for (std::size_t f = 0; f < frames; ++f) {
      for (std::size_t c = 0; c < capture.channels.size(); ++c) {
        const char* at = bytes.data() + (f * capture.channels.size() + c) * width;
        float v = 0;
        if (format.format == AUDIO_F32SYS) {
          std::memcpy(&v, at, 4);
        } else if (format.format == AUDIO_S16SYS) {
          std::int16_t i = 0;
          std::memcpy(&i, at, 2);
          v = static_cast<float>(i) / 32768.0f;
        } else {
          ADD_FAILURE() << "capture format " << format.format << " not read by this test";
          return capture;
        }
        capture.channels[c].push_back(v);
      }
    }
    return capture;
  }
  // Plays the sounds side by side for `wait` and returns what reached the device.
  Capture capture_of(std::vector<std::vector<std::uint8_t>> sounds, std::chrono::milliseconds wait) {
    const std::string path = use_disk();
    OutputFormat format;
    {
      auto device = open_sdl_output();
      EXPECT_TRUE(device);
      if (!device) return {};
      format = device->format();
      MixerOutput output(std::move(device));
      for (auto& sound : sounds) output.apply(PlayBackground{std::move(sound)});
      std::this_thread::sleep_for(wait);
    }
    return read_capture(path, format);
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
      {"empty", {}, "decode audio: not a WAV file"},
      {"text", bytes_of("not a sound"), "decode audio: not a WAV file"},
      {"sample rate 0", bytes_of(wav_file({1, false, 1, 0, 16}, std::string(64, '\1'))), "decode audio: sample rate 0"},
      {"12-bit", bytes_of(wav_file({1, false, 1, 44100, 12}, std::string(64, '\1'))),
       "decode audio: unsupported sample format: 12-bit integer PCM"},
      {"ADPCM", adpcm, "decode audio: unsupported sample format: format tag 2"},
      {"zero channels", bytes_of(wav_file({1, false, 0, 44100, 16}, std::string(64, '\1'))), "decode audio: no audio data"},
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

TEST_F(SdlOutput, AnyNumberOfSoundsPlayAtOnce) {
  use_driver("dummy");
  MixerOutput output(open_sdl_output());
  // Made before the first starts, and long enough that none has ended before the last starts, even on
  // a slow sanitizer build on a busy machine.
  std::vector<std::vector<std::uint8_t>> sounds;
  for (int i = 0; i < 20; ++i) sounds.push_back(tone({1, false, 1, 44100, 16}, 220 + i, 20.0));
  for (auto& bytes : sounds) output.apply(PlayBackground{std::move(bytes)});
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

// The library is opened by name at run time; a missing one, or one without the functions, ends
// in a text that names it rather than in a crash.
TEST(SdlLibrary, LoadsByNameOrSaysWhatIsMissing) {
  struct Case {
    const char* name;
    const char* error;  // null: loads
  };
  const Case cases[] = {
      {kSdlLibrary, nullptr},
      {"libquorin-no-such-sdl.so.0", "cannot load libquorin-no-such-sdl.so.0: "},
      {"libm.so.6", "libm.so.6 has no function SDL_GetError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load_sdl(c.name);
    if (!c.error) {
      ASSERT_TRUE(loaded) << loaded.error();
      EXPECT_NE(loaded->SDL_NewAudioStream, nullptr);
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
  double hz(int rate) const { return static_cast<double>(rising - 1) * rate / static_cast<double>(last_rise - first_rise); }
};
Burst find_burst(const std::vector<float>& s) {
  Burst b;
  bool seen = false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 0.25f) {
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

// The amplitude of the `hz` component of s[from, to) (Goertzel).
double level_at(const std::vector<float>& s, std::size_t from, std::size_t to, double hz, int rate) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  double a = 0, b = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double c = s[i] + k * a - b;
    b = a;
    a = c;
  }
  const double power = a * a + b * b - k * a * b;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(to - from);
}

TEST_F(SdlOutput, TonesComeOutAtTheirPitchAndLength) {
  const WavLayout layouts[] = {{1, false, 1, 22050, 16}, {3, false, 2, 44100, 32}, {1, false, 2, 96000, 24}};
  for (const WavLayout& layout : layouts) {
    SCOPED_TRACE(layout.sample_rate);
    const Capture capture = capture_of({tone(layout, 440, 0.5, 0.9)}, 900ms);
    ASSERT_FALSE(capture.channels.empty());
    for (const auto& channel : capture.channels) {
      const Burst b = find_burst(channel);
      ASSERT_GT(b.last, b.first);
      const double seconds = static_cast<double>(b.last - b.first) / capture.rate;
      EXPECT_NEAR(seconds, 0.5, 0.002);
      EXPECT_NEAR(b.hz(capture.rate), 440.0, 1.0);
    }
  }
}

// Two sounds started side by side are both heard; a mono one is on every side at its own level,
// a stereo one keeps its left and right apart.
TEST_F(SdlOutput, BackgroundSoundsMixAndStereoKeepsItsSides) {
  const Capture capture = capture_of({tone({1, false, 1, 22050, 16}, 440, 1.0, 0.3),
                                      tones({1, false, 2, 44100, 16}, {660, 0}, 1.0, 0.3)},
                                     700ms);
  ASSERT_EQ(capture.channels.size(), 2u) << "the fallback configuration is stereo";
  const auto& left = capture.channels[0];
  const auto& right = capture.channels[1];
  const Burst heard = find_burst(left);
  ASSERT_GT(heard.last, heard.first + static_cast<std::size_t>(capture.rate / 4));
  // From 50 ms in, so that a mixer period between the two starts does not matter.
  const std::size_t from = heard.first + static_cast<std::size_t>(capture.rate / 20);
  const std::size_t to = from + static_cast<std::size_t>(capture.rate / 5);
  ASSERT_LE(to, right.size());
  EXPECT_NEAR(level_at(left, from, to, 440, capture.rate), 0.3, 0.02);
  EXPECT_NEAR(level_at(right, from, to, 440, capture.rate), 0.3, 0.02);
  EXPECT_NEAR(level_at(left, from, to, 660, capture.rate), 0.3, 0.02);
  EXPECT_LT(level_at(right, from, to, 660, capture.rate), 0.01);
}

TEST_F(SdlOutput, StopSilencesTheSoundFromThenOn) {
  const std::string path = use_disk();
  OutputFormat format;
  {
    auto device = open_sdl_output();
    ASSERT_TRUE(device);
    format = device->format();
    MixerOutput output(std::move(device));
    output.apply(Play{tone({1, false, 1, 44100, 16}, 440, 3.0, 0.9)});
    std::this_thread::sleep_for(300ms);
    output.apply(Stop{});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(output.player_count(), 0u);
  }
  const Capture capture = read_capture(path, format);
  ASSERT_FALSE(capture.channels.empty());
  const auto& mixed = capture.channels[0];
  const Burst b = find_burst(mixed);
  ASSERT_GT(b.last, b.first);
  EXPECT_LT(b.last - b.first, 2u * static_cast<std::size_t>(capture.rate));  // well before the tone's own end
  EXPECT_GT(mixed.size() - b.last, 2048u);                                   // and silence was mixed after it
  for (std::size_t i = b.last + 64; i < mixed.size(); ++i) ASSERT_EQ(mixed[i], 0.0f) << i;
}

}  // namespace
}  // namespace quorin::desktop::audio
