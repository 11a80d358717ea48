/*
 * Supplies the test data: a scratch folder, a repeatable stereo signal, and helpers that build and
 * read WAV bytes. The encoding is written out here independently of the WAV code under test, so an
 * error there is not mirrored in the expected values. pcm16_data produces the sample bytes that
 * wav_file wraps in a header, while read_pcm16_stereo decodes the separation's output.
 */
#include "signals.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <stdexcept>

namespace quorin::audiosep::testing {
namespace {

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
std::int16_t le16(const std::string& s, std::size_t at) {
  // The bytes go through uint8_t because a signed char would extend its sign into the upper half;
  // the final cast then restores the sample's sign.
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/quorin-audiosep-XXXXXX";
  // mkdtemp replaces the X characters in place, so templ holds the real path only after this call.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without throwing, which matters in a destructor.
  std::filesystem::remove_all(path_, ec);
}

StereoSamples test_signal(std::size_t n) {
  StereoSamples out{std::vector<float>(n), std::vector<float>(n)};
  std::mt19937 rng(static_cast<unsigned>(n));
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  const double tau = 2 * std::numbers::pi;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double vibrato = 3.0 * std::sin(tau * 5.5 * t);
    // Dividing by tau * 5.5 turns the vibrato into a phase whose rate of change is 3 Hz at most,
    // so the pitch moves between 217 and 223 Hz.
    const double voice = 0.3 * std::sin(tau * (220.0 * t + vibrato / (tau * 5.5)));
    out.left[i] = static_cast<float>(voice + 0.2 * std::sin(tau * 110.0 * t) + 0.1 * std::sin(tau * 1760.0 * t)) + noise(rng);
    out.right[i] = static_cast<float>(voice + 0.25 * std::sin(tau * 165.0 * t + 1.0)) + noise(rng);
  }
  return out;
}

std::string wav_file(const WavLayout& layout, const std::string& data, std::int64_t declared_data_size) {
  const std::uint32_t block_align = layout.channels * (layout.bits / 8u);
  std::string fmt;
  put16(fmt, layout.extensible ? 0xFFFE : layout.format_tag);
  put16(fmt, layout.channels);
  put32(fmt, layout.sample_rate);
  put32(fmt, layout.sample_rate * block_align);
  put16(fmt, block_align);
  put16(fmt, layout.bits);
  if (layout.extensible) {
    put16(fmt, 22);
    put16(fmt, layout.bits);  // valid bits
    put32(fmt, 0);            // channel mask
    put16(fmt, layout.format_tag);
    // The length is explicit because the bytes contain NULs, at which a plain append would stop.
    fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  const std::string list("LIST\x05\x00\x00\x00INFOx\x00", 14);  // odd size, so one pad byte follows
  const auto data_size = static_cast<std::uint32_t>(declared_data_size >= 0 ? declared_data_size : data.size());
  std::string out = "RIFF";
  // Counts the bytes really present, even when the data chunk declares a different size.
  put32(out, static_cast<std::uint32_t>(4 + list.size() + 8 + fmt.size() + 8 + data.size()));
  out += "WAVE" + list + "fmt ";
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out += fmt + "data";
  put32(out, data_size);
  return out + data;
}

std::string pcm16_data(std::span<const std::vector<float>> channels) {
  std::string out;
  // Needs at least one channel, and no channel may be shorter than the first.
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& ch : channels) put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(ch[i] * 32767.0f))));
  return out;
}

StereoSamples read_pcm16_stereo(const std::string& wav) {
  StereoSamples out;
  // Assumes the fixed 44-byte header of encode_stereo16; files from wav_file carry a LIST chunk
  // and start their data later.
  for (std::size_t at = 44; at + 4 <= wav.size(); at += 4) {
    out.left.push_back(le16(wav, at) / 32768.0f);
    out.right.push_back(le16(wav, at + 2) / 32768.0f);
  }
  return out;
}

}  // namespace quorin::audiosep::testing
