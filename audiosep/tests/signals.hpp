#pragma once
// Fixtures for the separation tests and benchmarks: a scratch folder, a synthetic stereo signal and
// WAV files of any layout the reader knows.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "quorin/audiosep/separate.hpp"

namespace quorin::audiosep::testing {

// A fresh folder under the system's temporary folder, removed with its content at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Two different channels of n samples: a few partials with vibrato and a little noise, well
// inside -1..1, deterministic for a given n.
StereoSamples test_signal(std::size_t n);

struct WavLayout {
  std::uint16_t format_tag = 1;  // 1 integer PCM, 3 float; with extensible set, the sub-format
  bool extensible = false;
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 44100;
  std::uint16_t bits = 16;
};

// A WAV file with the given layout around raw data bytes; declared_data_size overrides the data
// chunk's size field (to declare more than is there). A LIST chunk before "fmt " checks that
// unknown chunks are skipped.
std::string wav_file(const WavLayout& layout, const std::string& data,
                     std::int64_t declared_data_size = -1);

// Interleaved channels as 16-bit PCM data bytes (each sample scaled by 32767 and rounded).
std::string pcm16_data(std::span<const std::vector<float>> channels);

// The first frames of a 16-bit stereo file written by the separation, as floats (value / 32768).
StereoSamples read_pcm16_stereo(const std::string& wav);

}  // namespace quorin::audiosep::testing
