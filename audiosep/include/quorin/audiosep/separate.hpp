#pragma once
// Vocal separation: a magnitude spectrogram of both channels goes through a user-supplied ONNX
// model ("mag" [1, 2, 2049, T] in, "vocal_mag" of the same layout out), whose estimate becomes a
// soft mask on the mixture's complex spectrum before the inverse transform.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "quorin/audiosep/error.hpp"

namespace quorin::audiosep {

inline constexpr std::size_t kFrameLength = 4096;
inline constexpr std::size_t kHop = 1024;
inline constexpr std::size_t kPad = kFrameLength / 2;
inline constexpr std::size_t kBins = kFrameLength / 2 + 1;
inline constexpr std::size_t kMinSamples = kFrameLength;
inline constexpr std::uint32_t kRequiredSampleRate = 44100;

// Frames of the spectrogram of n samples per channel.
constexpr std::size_t frame_count(std::size_t n) { return n / kHop + 1; }

struct StereoSamples {
  std::vector<float> left;
  std::vector<float> right;
};

// Where the time of one separation went; the model's run is measured apart from the signal path.
struct SeparationTimings {
  double model_seconds = 0;
};

// Separates two equally long channels of at least 4096 samples. Errors: "channel length mismatch:
// L vs R", "input too short (N samples < 4096)", "ONNX inference failed" (the runtime's error as
// its cause); an unusable model output aborts.
std::expected<StereoSamples, Error> separate_stereo(const std::string& model_path, std::span<const float> left,
                                                    std::span<const float> right, SeparationTimings* timings = nullptr);

// Reads a 44.1 kHz WAV file, separates its first two channels (a mono file is doubled) and writes
// the voice as a 16-bit stereo WAV to output_path through a temporary sibling, so a failure never
// leaves a partial file behind. Never throws: out of memory and any other exception abort.
std::expected<void, Error> separate_file(const std::string& model_path, const std::string& input_path,
                                         const std::string& output_path);

}  // namespace quorin::audiosep
