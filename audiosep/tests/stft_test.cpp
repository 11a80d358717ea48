/*
 * Checks the short-time Fourier transform in two ways: its magnitudes against a slow, direct
 * evaluation of the definition, and the path from analyse through apply_mask to synthesise against
 * a signal scaled by a known factor. The signals come from test_signal, so failures are
 * repeatable.
 */
#include "stft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "quorin/audiosep/separate.hpp"
#include "signals.hpp"

namespace quorin::audiosep::detail {
namespace {

// Magnitude of bin k of frame t, straight from the definition: mirror the signal at both ends
// without repeating the edge sample, window with a periodic Hann, sum the DFT in double precision.
double reference_magnitude(std::span<const float> x, std::size_t t, std::size_t k) {
  const auto n = static_cast<std::ptrdiff_t>(x.size());
  auto padded = [&](std::ptrdiff_t i) {
    const std::ptrdiff_t j = i - static_cast<std::ptrdiff_t>(kPad);
    // Sample -1 reads x[1], and sample n below reads x[n - 2], so neither edge value is repeated.
    if (j < 0) return x[static_cast<std::size_t>(-j)];
    if (j >= n) return x[static_cast<std::size_t>(2 * (n - 1) - j)];
    return x[static_cast<std::size_t>(j)];
  };
  std::complex<double> sum = 0;
  for (std::size_t i = 0; i < kFrameLength; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kFrameLength);
    // Reducing k * i modulo the frame length keeps the angle within one turn, which preserves
    // precision for high bins.
    const double angle = -2 * std::numbers::pi * static_cast<double>(k * i % kFrameLength) / kFrameLength;
    sum += padded(static_cast<std::ptrdiff_t>(t * kHop + i)) * w * std::polar(1.0, angle);
  }
  return std::abs(sum);
}

TEST(Stft, MagnitudesFollowTheDefinitionAtTheEdgesAndInside) {
  for (std::size_t n : {4096u, 10239u}) {
    SCOPED_TRACE(n);
    const StereoSamples in = testing::test_signal(n);
    const std::size_t frames = frame_count(n);
    std::vector<float> mag(2 * kBins * frames);
    Spectrum left, right;
    const Stft stft;
    stft.analyse(in.left, left, mag.data(), frames);
    // The buffer is ordered by channel, bin and frame, so the right channel starts after kBins
    // rows of frames values.
    stft.analyse(in.right, right, mag.data() + kBins * frames, frames);
    ASSERT_EQ(left.size(), frames * kBins);
    for (std::size_t c = 0; c < 2; ++c)
      for (std::size_t t : {std::size_t{0}, std::size_t{1}, frames / 2, frames - 1})
        for (std::size_t k : {0u, 1u, 5u, 20u, 41u, 1000u, 2048u}) {
          const double want = reference_magnitude(c == 0 ? in.left : in.right, t, k);
          // The relative part dominates for strong bins: a magnitude of 100 may differ by 0.011,
          // while a bin near zero still gets 0.001.
          EXPECT_NEAR(mag[(c * kBins + k) * frames + t], want, 1e-3 + 1e-4 * want) << "c=" << c << " t=" << t << " k=" << k;
        }
  }
}

TEST(Stft, ScaledEstimateScalesTheSignal) {
  const StereoSamples in = testing::test_signal(12000);
  const std::size_t frames = frame_count(in.left.size());
  std::vector<float> mag(kBins * frames);
  Spectrum spectrum;
  const Stft stft;
  stft.analyse(in.left, spectrum, mag.data(), frames);
  // The spectrum keeps the original values, so an estimate of a quarter of each magnitude amounts
  // to a mask of 0.25.
  for (float& m : mag) m *= 0.25f;
  Stft::apply_mask(spectrum, mag.data(), frames);
  const std::vector<float> out = stft.synthesise(spectrum, in.left.size());
  ASSERT_EQ(out.size(), in.left.size());
  // ASSERT stops at the first wrong sample instead of reporting up to 12000 of them.
  for (std::size_t j = 0; j < out.size(); ++j) ASSERT_NEAR(out[j], 0.25f * in.left[j], 1e-5f) << j;
}

}  // namespace
}  // namespace quorin::audiosep::detail
