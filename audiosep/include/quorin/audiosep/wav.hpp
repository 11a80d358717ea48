#pragma once
// RIFF/WAVE reading and the 16-bit stereo writer. The header check is shared with the audio
// thread, which accepts exactly the formats the separation reads.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quorin::audiosep {

enum class SampleFormat { Int, Float };

struct WavFormat {
  SampleFormat sample_format = SampleFormat::Int;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  std::size_t data_offset = 0;  // where the data chunk's payload starts in the file
  std::uint32_t data_size = 0;  // payload bytes the data chunk declares (may exceed the file)
};

// Reads the header of a RIFF/WAVE file: plain or extensible format chunk, integer PCM of 8, 16, 24
// or 32 bits or 32-bit float, at least one channel. The error is the reason ("unsupported sample
// format: 12-bit integer PCM"). The sample rate is returned as declared, even 0.
std::expected<WavFormat, std::string> parse_wav_header(std::span<const std::uint8_t> file);

// Every sample of the data chunk in file order (whole frames only), integer samples divided by
// 2^(bits-1) (8-bit samples are unsigned around 128), float samples as stored. Fails when the data
// chunk holds fewer bytes than its header declares.
std::expected<std::vector<float>, std::string> read_samples(std::span<const std::uint8_t> file, const WavFormat& format);

// A sample as written to the output: clamped to -1..1, scaled by 32767, truncated towards zero;
// NaN becomes 0.
std::int16_t to_pcm16(float sample);

// A 44.1 kHz 16-bit stereo WAV file (the classic 44-byte header) of two equally long channels.
std::string encode_stereo16(std::span<const float> left, std::span<const float> right);

inline constexpr std::size_t kWavHeaderBytes = 44;
inline constexpr std::uint32_t kOutputSampleRate = 44100;

}  // namespace quorin::audiosep
