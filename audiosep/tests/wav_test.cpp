#include "quorin/audiosep/wav.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "signals.hpp"

namespace quorin::audiosep {
namespace {

using testing::WavLayout;
using testing::wav_file;

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::expected<std::vector<float>, std::string> decode(const std::string& file) {
  auto format = parse_wav_header(as_bytes(file));
  if (!format) return std::unexpected("header: " + format.error());
  return read_samples(as_bytes(file), *format);
}

struct FormatCase {
  const char* name;
  WavLayout layout;
  std::string data;
  std::vector<float> expected;
};

TEST(WavReader, NormalisesEveryAcceptedSampleFormat) {
  const FormatCase cases[] = {
      {"8-bit unsigned", {1, false, 2, 44100, 8}, std::string("\x00\x80\xff\xc0", 4), {-1.0f, 0.0f, 127 / 128.0f, 0.5f}},
      {"16-bit", {1, false, 2, 44100, 16}, std::string("\x00\x80\x00\x40\xff\x7f\x00\x00", 8),
       {-1.0f, 0.5f, 32767 / 32768.0f, 0.0f}},
      {"24-bit", {1, false, 2, 44100, 24}, std::string("\x00\x00\x80\x00\x00\x40", 6), {-1.0f, 0.5f}},
      {"32-bit", {1, false, 2, 44100, 32}, std::string("\x00\x00\x00\x80\x00\x00\x00\x40", 8), {-1.0f, 0.5f}},
      {"float", {3, false, 2, 44100, 32}, std::string("\x00\x00\x80\x3e\x00\x00\x00\xc0", 8), {0.25f, -2.0f}},
      {"extensible 24-bit", {1, true, 2, 44100, 24}, std::string("\x00\x00\xc0\x00\x00\x20", 6), {-0.5f, 0.25f}},
      {"extensible float", {3, true, 2, 44100, 32}, std::string("\x00\x00\x80\xbf\x00\x00\x00\x3f", 8), {-1.0f, 0.5f}},
      {"mono", {1, false, 1, 22050, 16}, std::string("\x00\xc0\x00\x20", 4), {-0.5f, 0.25f}},
      {"four channels", {1, false, 4, 44100, 16}, std::string("\x00\x40\x00\x20\x00\x10\x00\x08", 8),
       {0.5f, 0.25f, 0.125f, 0.0625f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = wav_file(c.layout, c.data);
    auto format = parse_wav_header(as_bytes(file));
    ASSERT_TRUE(format) << format.error();
    EXPECT_EQ(format->channels, c.layout.channels);
    EXPECT_EQ(format->sample_rate, c.layout.sample_rate);
    auto samples = read_samples(as_bytes(file), *format);
    ASSERT_TRUE(samples) << samples.error();
    EXPECT_EQ(*samples, c.expected);
  }
}

TEST(WavReader, RefusesWhatItCannotRead) {
  const std::string pcm(8, '\0');
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  };
  std::string no_wave = wav_file({}, pcm);
  no_wave.replace(8, 4, "AVI ");
  std::string no_data = wav_file({}, pcm);
  no_data.resize(no_data.size() - pcm.size() - 8);
  std::string unknown_guid = wav_file({1, true, 2, 44100, 16}, pcm);
  unknown_guid[unknown_guid.find("\x10\x00\x80", 0, 3)] = 0x11;
  const Case cases[] = {
      {"empty", "", "not a WAV file"},
      {"text", "hello, this is not audio at all", "not a WAV file"},
      {"not WAVE", no_wave, "not a WAV file"},
      {"no data chunk", no_data, "no data chunk"},
      {"12-bit PCM", wav_file({1, false, 2, 44100, 12}, pcm), "unsupported sample format: 12-bit integer PCM"},
      {"64-bit float", wav_file({3, false, 2, 44100, 64}, pcm), "unsupported sample format: 64-bit float"},
      {"ADPCM", wav_file({2, false, 2, 44100, 4}, pcm), "unsupported sample format: format tag 2"},
      {"unknown sub-format", unknown_guid, "unsupported sample format: unknown extensible sub-format"},
      {"zero channels", wav_file({1, false, 0, 44100, 16}, pcm), "no audio data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto format = parse_wav_header(as_bytes(c.file));
    ASSERT_FALSE(format);
    EXPECT_EQ(format.error(), c.reason);
  }
}

TEST(WavReader, DataShorterThanDeclaredIsAnErrorNotAnOverread) {
  const std::string file = wav_file({}, std::string(10, '\0'), 4000);
  auto format = parse_wav_header(as_bytes(file));
  ASSERT_TRUE(format);
  auto samples = read_samples(as_bytes(file), *format);
  ASSERT_FALSE(samples);
  EXPECT_EQ(samples.error(), "WAV data ends after 10 of 4000 bytes");
}

TEST(WavReader, TrailingPartialFrameIsDropped) {
  auto samples = decode(wav_file({}, std::string("\x00\x40\x00\x20\x00\x10", 6)));
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(*samples, (std::vector<float>{0.5f, 0.25f}));
}

TEST(WavWriter, ConvertsByClampingScalingAndTruncating) {
  const std::pair<float, std::int16_t> cases[] = {
      {1.0f, 32767},   {1.5f, 32767},  {-1.0f, -32767},  {-3.0f, -32767},
      {0.99999f, 32766}, {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},      {std::numeric_limits<float>::infinity(), 32767},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_pcm16(in), out) << "for " << in;
}

TEST(WavWriter, WritesTheClassicHeaderAndInterleavedFrames) {
  const float left[] = {1.0f, -1.0f};
  const float right[] = {0.0f, 0.5f};
  const std::string wav = encode_stereo16(left, right);
  const std::string expected = std::string("RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00", 24) +
                               std::string("\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00", 12) +
                               std::string("data\x08\x00\x00\x00", 8) +
                               std::string("\xff\x7f\x00\x00\x01\x80\xff\x3f", 8);
  EXPECT_EQ(wav, expected);
  // And the reader takes it back.
  auto samples = decode(wav);
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(samples->size(), 4u);
}

}  // namespace
}  // namespace quorin::audiosep
