#pragma once
// The short-time Fourier transform of the separation: periodic Hann window of 4096, hop 1024,
// reflection padding of 2048 on each side, and the windowed overlap-add that inverts it.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include <kiss_fft.h>

namespace quorin::audiosep::detail {

// One channel's complex spectrum, frame after frame (kBins values each).
using Spectrum = std::vector<kiss_fft_cpx>;

class Stft {
 public:
  Stft();  // throws std::bad_alloc when the plans cannot be made
  ~Stft();
  Stft(const Stft&) = delete;
  Stft& operator=(const Stft&) = delete;

  // Fills spectrum with the frames of x and writes their magnitudes to mag_rows, bin-major:
  // bin k of frame t at k * frames + t. frames must be frame_count(x.size()).
  void analyse(std::span<const float> x, Spectrum& spectrum, float* mag_rows, std::size_t frames) const;

  // Scales each bin by the ratio of the estimate to the mixture's magnitude, clipped to 0..1
  // (a NaN estimate stays NaN). estimate_rows has the layout of mag_rows.
  static void apply_mask(Spectrum& spectrum, const float* estimate_rows, std::size_t frames);

  // n samples back from the (masked) spectrum; the spectrum's frames are modified in place.
  std::vector<float> synthesise(Spectrum& spectrum, std::size_t n) const;

 private:
  struct Plans;
  std::unique_ptr<Plans> plans_;
  std::vector<float> window_;
};

}  // namespace quorin::audiosep::detail
