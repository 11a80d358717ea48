/*
 * Decodes WAV bytes held in memory into float samples, and encodes two float channels as a 16-bit
 * stereo WAV. Reading takes two calls in order: parse_wav_header walks the chunks and returns a
 * WavFormat with the position of the sample data, and read_samples uses that description on the
 * same bytes. The header step rejects zero channels and unsupported bit depths, which is why
 * read_samples can divide by the frame size unchecked. Encoding is separate: encode_stereo16
 * writes a fixed 44-byte header and converts each sample through to_pcm16. Read errors are
 * returned as text in std::expected.
 */
#include "quorin/audiosep/wav.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <optional>

#include "quorin/base/little_endian.hpp"

namespace quorin::audiosep {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// Bytes 2..15 of the sub-format GUIDs of integer PCM and float in an extensible format chunk.
constexpr std::array<std::uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
bool tag_is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

struct FmtChunk {
  std::uint16_t tag;
  std::uint16_t channels;
  std::uint32_t sample_rate;
  std::uint16_t block_align;
  std::uint16_t bits;
};

std::expected<FmtChunk, std::string> read_fmt(std::span<const std::uint8_t> body) {
  if (body.size() < 16) return std::unexpected(std::string("format chunk too short"));
  const std::uint8_t* p = body.data();
  FmtChunk fmt{le16(p), le16(p + 2), le32(p + 4), le16(p + 12), le16(p + 14)};
  if (fmt.tag == kFormatExtensible) {
    // The sub-format GUID occupies bytes 24 to 39, hence 40 bytes. The extension must declare at
    // least 22: 2 for valid bits, 4 for the channel mask and 16 for the GUID.
    if (body.size() < 40 || le16(p + 16) < 22) return std::unexpected(std::string("extensible format chunk too short"));
    const std::uint8_t* guid = p + 24;
    if (!std::equal(kSubFormatTail.begin(), kSubFormatTail.end(), guid + 2))
      return std::unexpected(std::string("unsupported sample format: unknown extensible sub-format"));
    // The first two GUID bytes hold an ordinary format tag, so after this check_sample_format
    // treats extensible and plain files alike.
    fmt.tag = le16(guid);
  }
  return fmt;
}

std::expected<SampleFormat, std::string> check_sample_format(const FmtChunk& fmt) {
  if (fmt.tag == kFormatPcm && (fmt.bits == 8 || fmt.bits == 16 || fmt.bits == 24 || fmt.bits == 32))
    return SampleFormat::Int;
  if (fmt.tag == kFormatFloat && fmt.bits == 32) return SampleFormat::Float;
  if (fmt.tag == kFormatPcm) return std::unexpected("unsupported sample format: " + std::to_string(fmt.bits) + "-bit integer PCM");
  if (fmt.tag == kFormatFloat) return std::unexpected("unsupported sample format: " + std::to_string(fmt.bits) + "-bit float");
  return std::unexpected("unsupported sample format: format tag " + std::to_string(fmt.tag));
}

float int_sample(const std::uint8_t* p, unsigned bytes) {
  switch (bytes) {
    // 8-bit WAV samples are unsigned with silence at 128, unlike the wider signed formats.
    case 1: return static_cast<float>(static_cast<int>(p[0]) - 128);
    case 2: return static_cast<float>(static_cast<std::int16_t>(le16(p)));
    case 3: {
      const std::uint32_t raw = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16);
      // Moves bit 23 into the sign position and shifts back to extend the sign: FF FF FF becomes
      // 0xFFFFFF00, then -1.
      return static_cast<float>(static_cast<std::int32_t>(raw << 8) >> 8);
    }
    default: return static_cast<float>(static_cast<std::int32_t>(le32(p)));
  }
}

using base::put16;
using base::put32;

}  // namespace

std::expected<WavFormat, std::string> parse_wav_header(std::span<const std::uint8_t> file) {
  if (file.size() < 12 || !tag_is(file.data(), "RIFF") || !tag_is(file.data() + 8, "WAVE"))
    return std::unexpected(std::string("not a WAV file"));
  std::optional<FmtChunk> fmt;
  std::size_t pos = 12;
  // pos never exceeds the file size here, so the unsigned subtraction cannot wrap.
  while (file.size() - pos >= 8) {
    const std::uint8_t* head = file.data() + pos;
    const std::uint32_t size = le32(head + 4);
    const std::size_t body = pos + 8;
    if (tag_is(head, "data")) {
      if (!fmt) return std::unexpected(std::string("data chunk before the format chunk"));
      auto sample_format = check_sample_format(*fmt);
      if (!sample_format) return std::unexpected(sample_format.error());
      if (fmt->channels == 0) return std::unexpected(std::string("no audio data"));
      // Samples must be packed without padding: 2 channels of 24 bits need a block align of 6.
      // Together with the checks above this makes the frame size non-zero.
      if (fmt->block_align != fmt->channels * (fmt->bits / 8u))
        return std::unexpected("block align " + std::to_string(fmt->block_align) + " does not match " +
                                           std::to_string(fmt->channels) + " channels of " + std::to_string(fmt->bits) +
                                           " bits");
      // The data size is passed on as declared, even if the file is shorter; read_samples makes
      // that comparison. This is why data chunks are handled before the truncation test below.
      return WavFormat{*sample_format, fmt->channels, fmt->sample_rate, fmt->bits, body, size};
    }
    if (file.size() - body < size) break;
    if (tag_is(head, "fmt ")) {
      auto parsed = read_fmt(file.subspan(body, size));
      if (!parsed) return std::unexpected(parsed.error());
      fmt = *parsed;
    }
    // A chunk at 12 with size 5 has its body at 20, and the next chunk starts at 26.
    pos = body + size + (size & 1u);  // chunks are padded to an even length
    // An odd last chunk without its pad byte puts pos one past the end, where the loop condition
    // would wrap.
    if (pos > file.size()) break;
  }
  return std::unexpected(std::string(fmt ? "no data chunk" : "no format chunk"));
}

std::expected<std::vector<float>, std::string> read_samples(std::span<const std::uint8_t> file, const WavFormat& format) {
  const unsigned width = format.bits_per_sample / 8u;
  const std::size_t frame_bytes = std::size_t{width} * format.channels;
  // Rounds down to whole frames: 10 declared bytes of 16-bit stereo count as 8.
  const std::size_t declared = format.data_size / frame_bytes * frame_bytes;
  // An offset past the end gives zero available bytes instead of a wrapped difference.
  const std::size_t available = file.size() - std::min(file.size(), format.data_offset);
  if (available < declared)
    return std::unexpected("WAV data ends after " + std::to_string(available) + " of " + std::to_string(format.data_size) + " bytes");

  std::vector<float> samples(declared / width);
  const std::uint8_t* p = file.data() + format.data_offset;
  if (format.sample_format == SampleFormat::Float) {
    std::memcpy(samples.data(), p, declared);  // little-endian IEEE floats, as this machine stores them
    return samples;
  }
  // For 16 bits this is 32768, so -32768 maps to exactly -1 and 32767 to just below 1.
  const float divisor = std::exp2(static_cast<float>(format.bits_per_sample - 1));
  for (float& s : samples) {
    s = int_sample(p, width) / divisor;
    p += width;
  }
  return samples;
}

std::int16_t to_pcm16(float sample) {
  // Clamping does not remove a NaN, and converting one to an integer is undefined.
  if (std::isnan(sample)) return 0;
  // Full scale is 32767 on both sides, so -1 gives -32767, and 0.5 gives 16383.5, stored as 16383.
  const float scaled = std::clamp(std::clamp(sample, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(scaled);  // the conversion truncates towards zero
}

std::string encode_stereo16(std::span<const float> left, std::span<const float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  const auto data_size = static_cast<std::uint32_t>(frames * 4);
  std::string out;
  out.reserve(kWavHeaderBytes + data_size);
  out.append("RIFF");
  // The RIFF size leaves out its own 8 leading bytes, so the 44-byte header counts as 36.
  put32(out, 36 + data_size);
  out.append("WAVEfmt ");
  put32(out, 16);
  put16(out, 1);  // integer PCM
  put16(out, 2);
  put32(out, kOutputSampleRate);
  put32(out, kOutputSampleRate * 4);
  put16(out, 4);
  put16(out, 16);
  out.append("data");
  put32(out, data_size);
  for (std::size_t i = 0; i < frames; ++i) {
    put16(out, static_cast<std::uint16_t>(to_pcm16(left[i])));
    put16(out, static_cast<std::uint16_t>(to_pcm16(right[i])));
  }
  return out;
}

}  // namespace quorin::audiosep
