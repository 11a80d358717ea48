/*
 * Converts a signal to overlapping spectra and back with KISS FFT, and applies the model's
 * estimate in between. analyse pads, windows and transforms each frame, apply_mask scales the
 * bins, and synthesise overlap-adds the inverse frames and divides by the summed squared window.
 * Spectra are stored frame by frame, whereas the model's tensors are stored bin by bin, so analyse
 * and apply_mask transpose through a small block.
 */
#include "stft.hpp"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "quorin/audiosep/separate.hpp"

namespace quorin::audiosep::detail {
namespace {

// Keeps the mask's division defined in silent bins: an estimate of 0 over a magnitude of 0 gives 0
// / 1e-8 = 0 instead of NaN.
constexpr float kMaskGuard = 1e-8f;
constexpr float kWeightFloor = 1e-8f;

kiss_fftr_cfg make_plan(bool inverse) {
  kiss_fftr_cfg cfg = kiss_fftr_alloc(static_cast<int>(kFrameLength), inverse ? 1 : 0, nullptr, nullptr);
  if (!cfg) throw std::bad_alloc();
  return cfg;
}

// Periodic Hann window, computed in single precision.
std::vector<float> hann_window() {
  std::vector<float> w(kFrameLength);
  const float step = 2.0f * std::numbers::pi_v<float> * (1.0f / static_cast<float>(kFrameLength));
  for (std::size_t i = 0; i < kFrameLength; ++i) w[i] = 0.5f - 0.5f * std::cos(static_cast<float>(i) * step);
  return w;
}

// The signal mirrored at both ends (the edge sample not repeated), kPad samples on each side.
std::vector<float> reflect_pad(std::span<const float> x) {
  const std::size_t n = x.size();
  std::vector<float> p(n + 2 * kPad);
  // The first padded value is x[2048] and the last before the signal is x[1]. Together with the
  // right side, which reaches back to x[n - 2049], this needs at least 2049 samples.
  for (std::size_t k = 0; k < kPad; ++k) p[k] = x[kPad - k];
  std::copy(x.begin(), x.end(), p.begin() + kPad);
  for (std::size_t k = 0; k < kPad; ++k) p[n + kPad + k] = x[n - 2 - k];
  return p;
}

}  // namespace

struct Stft::Plans {
  kiss_fftr_cfg forward = nullptr;
  kiss_fftr_cfg inverse = nullptr;
  // Also runs when the second plan cannot be made and the constructor throws; the pointer still
  // null is then harmless to free.
  ~Plans() {
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
  }
};

Stft::Stft() : plans_(std::make_unique<Plans>()), window_(hann_window()) {
  plans_->forward = make_plan(false);
  plans_->inverse = make_plan(true);
}

Stft::~Stft() = default;

// The magnitude tensor is bin-major while frames come one at a time; moving a block of frames at
// once writes whole cache lines instead of one float per line.
constexpr std::size_t kFrameBlock = 16;

// KISS FFT keeps scratch space inside a real-transform plan, so despite the const one Stft must
// not be used by two threads at once.
void Stft::analyse(std::span<const float> x, Spectrum& spectrum, float* mag_rows, std::size_t frames) const {
  const std::vector<float> padded = reflect_pad(x);
  std::vector<float> frame(kFrameLength);
  std::vector<float> block(kFrameBlock * kBins);
  spectrum.assign(frames * kBins, kiss_fft_cpx{0, 0});
  for (std::size_t t0 = 0; t0 < frames; t0 += kFrameBlock) {
    // The last block may be short: 20 frames are handled as 16 and then 4.
    const std::size_t count = std::min(kFrameBlock, frames - t0);
    for (std::size_t j = 0; j < count; ++j) {
      // With n = 5000 there are 5 frames; the last starts at 4096 and ends at 8192, inside the
      // 9096 padded samples.
      const float* src = padded.data() + (t0 + j) * kHop;
      for (std::size_t i = 0; i < kFrameLength; ++i) frame[i] = src[i] * window_[i];
      kiss_fft_cpx* bins = spectrum.data() + (t0 + j) * kBins;
      kiss_fftr(plans_->forward, frame.data(), bins);
      for (std::size_t k = 0; k < kBins; ++k) block[j * kBins + k] = std::hypot(bins[k].r, bins[k].i);
    }
    for (std::size_t k = 0; k < kBins; ++k)
      for (std::size_t j = 0; j < count; ++j) mag_rows[k * frames + t0 + j] = block[j * kBins + k];
  }
}

void Stft::apply_mask(Spectrum& spectrum, const float* estimate_rows, std::size_t frames) {
  std::vector<float> block(kFrameBlock * kBins);
  for (std::size_t t0 = 0; t0 < frames; t0 += kFrameBlock) {
    const std::size_t count = std::min(kFrameBlock, frames - t0);
    for (std::size_t k = 0; k < kBins; ++k)
      for (std::size_t j = 0; j < count; ++j) block[j * kBins + k] = estimate_rows[k * frames + t0 + j];
    for (std::size_t j = 0; j < count; ++j) {
      kiss_fft_cpx* bins = spectrum.data() + (t0 + j) * kBins;
      const float* estimate = block.data() + j * kBins;
      for (std::size_t k = 0; k < kBins; ++k) {
        // An estimate of 0.3 against a mixture magnitude of 0.4 gives a mask of about 0.75.
        // Scaling both parts equally keeps the mixture's phase.
        float m = estimate[k] / (std::hypot(bins[k].r, bins[k].i) + kMaskGuard);
        // The argument order matters: with m first, a NaN fails both comparisons and passes
        // through, whereas swapping them would replace it.
        m = std::min(std::max(m, 0.0f), 1.0f);
        bins[k].r *= m;
        bins[k].i *= m;
      }
    }
  }
}

std::vector<float> Stft::synthesise(Spectrum& spectrum, std::size_t n) const {
  const std::size_t frames = spectrum.size() / kBins;
  std::vector<float> y(n + 2 * kPad, 0.0f);
  std::vector<float> s(n + 2 * kPad, 0.0f);
  std::vector<float> z(kFrameLength);
  // KISS FFT's inverse is unscaled, so a round trip multiplies the signal by the frame length.
  constexpr float scale = 1.0f / static_cast<float>(kFrameLength);
  for (std::size_t t = 0; t < frames; ++t) {
    kiss_fft_cpx* bins = spectrum.data() + t * kBins;
    bins[0].i = 0;  // the inverse real transform needs real DC and Nyquist bins
    bins[kBins - 1].i = 0;
    kiss_fftri(plans_->inverse, bins, z.data());
    float* yt = y.data() + t * kHop;
    float* st = s.data() + t * kHop;
    for (std::size_t i = 0; i < kFrameLength; ++i) {
      yt[i] += z[i] * scale * window_[i];
      st[i] += window_[i] * window_[i];
    }
  }
  std::vector<float> out(n);
  // Undoes the double windowing; where four frames overlap the weights add up to about 1.5.
  // Positions with almost no weight become 0 rather than being divided by it, and the kPad offset
  // drops the left padding.
  for (std::size_t j = 0; j < n; ++j) out[j] = s[j + kPad] > kWeightFloor ? y[j + kPad] / s[j + kPad] : 0.0f;
  return out;
}

}  // namespace quorin::audiosep::detail
