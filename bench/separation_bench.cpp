// Vocal separation with the identity model on synthetic stereo: the signal path's time per second
// of audio (the model's own run measured apart) and the peak resident memory of one call, at 60 s
// and at 150 s of audio. Prints the figures, then runs the Google Benchmark case.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "onnx_models.hpp"
#include "quorin/audiosep/separate.hpp"
#include "signals.hpp"

namespace {

using namespace quorin::audiosep;

// Kernel figures of this process, in bytes.
std::size_t status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

// Lets VmHWM start again from the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Run {
  double seconds = 0;
  double model_seconds = 0;
  std::size_t peak_extra = 0;  // peak resident bytes beyond what the process held before the call
};

Run separate_once(const std::string& model, const StereoSamples& in) {
  reset_peak();
  const std::size_t before = status_bytes("VmRSS");
  SeparationTimings timings;
  const auto start = std::chrono::steady_clock::now();
  auto out = separate_stereo(model, in.left, in.right, &timings);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!out) {
    std::fprintf(stderr, "separation failed: %s (%s)\n", out.error().message.c_str(), out.error().cause.c_str());
    std::exit(1);
  }
  return Run{took.count(), timings.model_seconds, status_bytes("VmHWM") - before};
}

const std::string& identity_model() {
  static testing::TempDir dir;
  static const std::string path = testing::write_model(dir.path(), testing::TestModel::Identity);
  return path;
}

void print_figures(double audio_seconds, int runs) {
  const StereoSamples in = testing::test_signal(static_cast<std::size_t>(audio_seconds * 44100));
  separate_once(identity_model(), testing::test_signal(8192));  // loads the runtime outside the figures
  Run best{1e9, 0, 0};
  for (int k = 0; k < runs; ++k) {
    const Run r = separate_once(identity_model(), in);
    if (r.seconds - r.model_seconds < best.seconds - best.model_seconds) best = Run{r.seconds, r.model_seconds, best.peak_extra};
    best.peak_extra = std::max(best.peak_extra, r.peak_extra);
  }
  std::printf("%5.0f s stereo: signal path %.4f s per s of audio (%.2f s), model run %.2f s, peak memory +%.0f MB\n",
              audio_seconds, (best.seconds - best.model_seconds) / audio_seconds, best.seconds - best.model_seconds,
              best.model_seconds, static_cast<double>(best.peak_extra) / 1e6);
  std::fflush(stdout);
}

void BM_Separate60sIdentity(benchmark::State& state) {
  const StereoSamples in = testing::test_signal(60 * 44100);
  double model = 0;
  for (auto _ : state) {
    SeparationTimings timings;
    auto out = separate_stereo(identity_model(), in.left, in.right, &timings);
    benchmark::DoNotOptimize(out);
    model += timings.model_seconds;
  }
  state.counters["model_s"] = benchmark::Counter(model, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Separate60sIdentity)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  print_figures(60, 3);
  print_figures(150, 1);
  std::printf("(the estimate for 150 s, the model's working memory aside: 635 MB)\n");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
