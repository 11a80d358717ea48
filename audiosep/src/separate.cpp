/*
 * Turns a mixture into its vocal part, either from samples in memory or from file to file.
 * separate_file reads and de-interleaves the input, passes both channels to
 * separate_stereo_unguarded, then encodes the result and writes it. The core transforms each
 * channel, runs the model once on both magnitudes, and masks and inverts each spectrum in turn.
 * Large buffers are released as soon as the next stage no longer needs them, which keeps peak
 * memory down on long inputs. Both public functions run their work inside without_exceptions, so
 * callers see errors only as values.
 */
#include "quorin/audiosep/separate.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <new>
#include <string>

#include "onnx_runtime.hpp"
#include "stft.hpp"
#include "quorin/audiosep/wav.hpp"
#include "quorin/base/file_io.hpp"

namespace quorin::audiosep {
namespace {

// Gives a buffer's memory back at once (clear() would keep the capacity).
template <class Container>
void release(Container& c) {
  // The old storage moves into the temporary and is freed with it at the end of this statement.
  Container().swap(c);
}

std::expected<StereoSamples, Error> separate_stereo_unguarded(const std::string& model_path, std::span<const float> left,
                                                              std::span<const float> right, SeparationTimings* timings) {
  if (left.size() != right.size())
    return std::unexpected(Error::failed("channel length mismatch: " + std::to_string(left.size()) + " vs " + std::to_string(right.size())));
  const std::size_t n = left.size();
  // Also protects the reflection padding, which reads up to kPad samples inwards from either end.
  if (n < kMinSamples)
    return std::unexpected(Error::failed("input too short (" + std::to_string(n) + " samples < " + std::to_string(kMinSamples) + ")"));

  const detail::Stft stft;
  const std::size_t frames = frame_count(n);
  // Values in one channel's half of the tensor. With n = 4096 there are 4096 / 1024 + 1 = 5
  // frames, so rows is 2049 * 5 = 10245 and mag holds 20490 floats, left channel first.
  const std::size_t rows = kBins * frames;
  std::vector<float> mag(2 * rows, 0.0f);
  detail::Spectrum spectra[2];
  stft.analyse(left, spectra[0], mag.data(), frames);
  stft.analyse(right, spectra[1], mag.data() + rows, frames);

  const auto started = std::chrono::steady_clock::now();
  auto vocal = detail::run_vocal_model(model_path, mag, static_cast<std::int64_t>(frames));
  // Taken before the error check, so a failed run is timed too. The figure includes loading the
  // runtime on first use and creating the session, not just the inference.
  if (timings) timings->model_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!vocal) return std::unexpected(vocal.error());
  release(mag);

  StereoSamples out;
  for (int c = 0; c < 2; ++c) {
    // The estimate has the layout of mag, so the right channel's part starts rows values in. Each
    // spectrum is freed before the next channel is processed.
    detail::Stft::apply_mask(spectra[c], vocal->values().data() + c * rows, frames);
    (c == 0 ? out.left : out.right) = stft.synthesise(spectra[c], n);
    release(spectra[c]);
  }
  return out;
}

// Exceptions stop at the library's edge: whatever escapes the work aborts it with a description.
template <class F>
auto without_exceptions(F&& work) -> decltype(work()) {
  // bad_alloc is caught first because it derives from std::exception and would otherwise be
  // reported by its what() text.
  try {
    return work();
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::aborted("out of memory"));
  } catch (const std::exception& e) {
    return std::unexpected(Error::aborted(e.what()));
  } catch (...) {
    return std::unexpected(Error::aborted("unknown exception"));
  }
}

struct Channels {
  std::uint32_t sample_rate;
  std::vector<float> left;
  std::vector<float> right;
};

// The first two channels of the input file; a mono file gives the same signal twice.
std::expected<Channels, Error> read_input(const std::string& input_path) {
  // The reason goes into the shown message too: "open {path}" alone leaves the user guessing.
  auto open_failed = [&](const std::string& why) { return Error::failed("open " + input_path + ": " + why, why); };
  auto bytes = base::read_file(input_path);
  if (!bytes) return std::unexpected(open_failed(bytes.error()));
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto format = parse_wav_header(file);
  if (!format) return std::unexpected(open_failed(format.error()));
  auto samples = read_samples(file, *format);
  // A header that cannot be read is a refused input, while sample data that cannot be read aborts
  // the job.
  if (!samples) return std::unexpected(Error::aborted(samples.error()));
  // The samples are a separate vector by now; the file span dangles from here on and must not be
  // used again.
  release(*bytes);

  const std::size_t c = format->channels;
  // The header reader accepts only files with at least one channel, so this does not divide by
  // zero.
  const std::size_t frames = samples->size() / c;
  Channels out{format->sample_rate, std::vector<float>(frames), {}};
  // Samples are interleaved: in a six-channel file frame 2 starts at index 12, giving left = 12
  // and right = 13, and the other four are ignored.
  for (std::size_t i = 0; i < frames; ++i) out.left[i] = (*samples)[i * c];
  if (c == 1) {
    out.right = out.left;
  } else {
    out.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) out.right[i] = (*samples)[i * c + 1];
  }
  return out;
}

// A name beside the output that no other separation of this process or another uses.
std::string temporary_sibling(const std::string& output_path) {
  // The process id separates processes and the counter separates calls within one, as in
  // "out.wav.1234-0.quorin.tmp".
  static std::atomic<unsigned> counter{0};
  return output_path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".quorin.tmp";
}

std::expected<void, Error> separate_file_unguarded(const std::string& model_path, const std::string& input_path,
                                                   const std::string& output_path) {
  auto input = read_input(input_path);
  if (!input) return std::unexpected(input.error());
  if (input->sample_rate != kRequiredSampleRate)
    return std::unexpected(Error::failed("expected " + std::to_string(kRequiredSampleRate) + " Hz input, got " +
                                                     std::to_string(input->sample_rate) + " (resample upstream)"));
  // The output's header counts its data in 32 bits.
  if (input->left.size() > (std::numeric_limits<std::uint32_t>::max() - kWavHeaderBytes) / 4)
    return std::unexpected(Error::failed("input too long for a WAV output"));

  auto vocals = separate_stereo_unguarded(model_path, input->left, input->right, nullptr);
  if (!vocals) return std::unexpected(vocals.error());
  release(input->left);
  release(input->right);
  const std::string wav = encode_stereo16(vocals->left, vocals->right);
  release(vocals->left);
  release(vocals->right);
  if (auto ok = base::write_file_atomic(output_path, temporary_sibling(output_path), wav); !ok)
    return std::unexpected(Error::failed(ok.error()));
  return {};
}

}  // namespace

std::expected<StereoSamples, Error> separate_stereo(const std::string& model_path, std::span<const float> left,
                                                    std::span<const float> right, SeparationTimings* timings) {
  return without_exceptions([&] { return separate_stereo_unguarded(model_path, left, right, timings); });
}

std::expected<void, Error> separate_file(const std::string& model_path, const std::string& input_path,
                                         const std::string& output_path) {
  return without_exceptions([&] { return separate_file_unguarded(model_path, input_path, output_path); });
}

}  // namespace quorin::audiosep
