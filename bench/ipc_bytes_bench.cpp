// A 16 MiB byte array through the dispatcher, both ways, beside nlohmann::json on the same text.
// Prints the speed ratio and the extra memory each side needs beyond the JSON text, then runs the
// Google Benchmark cases.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include "audio/channel.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"

// Counting allocator: the current and peak bytes allocated through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::size_t> g_current{0};
std::atomic<std::size_t> g_peak{0};

void note_alloc(std::size_t n) {
  const std::size_t now = g_current.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  note_alloc(malloc_usable_size(p));
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  g_current.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace quorin::desktop;

constexpr std::size_t kBytes = 16 * 1024 * 1024;

const std::vector<std::uint8_t>& payload() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kBytes);
    std::mt19937 gen(1);
    for (auto& x : b) x = static_cast<std::uint8_t>(gen());
    return b;
  }();
  return bytes;
}

const std::string& args_text() {
  static const std::string text = R"({"path":"/tmp/x.bin","bytes":)" + ipc::encode_byte_array(payload()) + "}";
  return text;
}

class NullResponder : public ipc::Responder {
 public:
  void reply(ipc::Reply reply) override {
    if (reply.ok) line_size = ipc::encode_reply_line(reply).size();
  }
  bool channel_message(std::uint64_t, std::string) override { return true; }
  std::size_t line_size = 0;
};

struct Harness {
  std::unique_ptr<AppState> state = make_app_state(audio::AudioSender());
  ipc::Runtime runtime;
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  Harness() {
    ipc::CommandTable table = ipc::CommandTable::surface();
    table.bind("write_bytes", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
      benchmark::DoNotOptimize(args.bytes("bytes").data());
      return ipc::Json(nullptr);
    });
    table.bind("read_file_bytes", [](ipc::Args&, ipc::CommandContext&) -> ipc::Outcome {
      return ipc::Bytes{payload()};
    });
    dispatcher = std::make_unique<ipc::Dispatcher>(std::move(table), *state, runtime);
  }
};

Harness& harness() {
  static Harness h;
  return h;
}

// The request text as a transport hands it over (moved in); made before each measured run.
std::string g_request;
void prepare_request() { g_request = args_text(); }

void decode_through_dispatcher() {
  auto raw = ipc::RawArgs::parse(std::move(g_request));
  auto responder = std::make_shared<NullResponder>();
  harness().dispatcher->invoke("write_bytes", std::move(*raw), responder);
}

void encode_through_dispatcher() {
  auto responder = std::make_shared<NullResponder>();
  static const ipc::RawArgs args = *ipc::RawArgs::parse(R"({"path":"/tmp/x.bin"})");
  harness().dispatcher->invoke("read_file_bytes", args, responder);
  benchmark::DoNotOptimize(responder->line_size);
}

void tree_parse() {
  auto tree = nlohmann::json::parse(args_text());
  auto bytes = tree["bytes"].get<std::vector<std::uint8_t>>();
  benchmark::DoNotOptimize(bytes.data());
}

void tree_encode() {
  std::string line = nlohmann::json{{"ok", true}, {"value", payload()}}.dump();
  benchmark::DoNotOptimize(line.data());
}

void BM_DecodeBytesArgument(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    prepare_request();
    state.ResumeTiming();
    decode_through_dispatcher();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * args_text().size()));
}
void BM_TreeParseBytesArgument(benchmark::State& state) {
  for (auto _ : state) tree_parse();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * args_text().size()));
}
void BM_EncodeBytesReply(benchmark::State& state) {
  for (auto _ : state) encode_through_dispatcher();
}
void BM_TreeEncodeBytesReply(benchmark::State& state) {
  for (auto _ : state) tree_encode();
}
BENCHMARK(BM_DecodeBytesArgument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseBytesArgument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBytesReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeEncodeBytesReply)->Unit(benchmark::kMillisecond);

struct Figures {
  double seconds;       // best of the runs
  std::size_t peak;     // bytes allocated at the peak, beyond what was there before
};

template <class F>
Figures measure(F run, void (*prepare)() = [] {}, int runs = 5) {
  Figures f{1e9, 0};
  for (int k = 0; k < runs; ++k) {
    prepare();
    const std::size_t before = g_current.load();
    g_peak.store(before);
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    f.seconds = std::min(f.seconds, took.count());
    f.peak = std::max(f.peak, g_peak.load() - before);
  }
  return f;
}

void print_figures() {
  harness();
  const double text_mib = static_cast<double>(args_text().size()) / (1024 * 1024);
  const Figures decode = measure(decode_through_dispatcher, prepare_request);
  const Figures parse = measure(tree_parse);
  const Figures encode = measure(encode_through_dispatcher);
  const Figures dump = measure(tree_encode);
  std::printf("16 MiB byte array, JSON text %.1f MiB\n", text_mib);
  std::printf("decode argument : dispatcher %7.1f ms, tree parse %7.1f ms, %.1fx faster (goal 5x)\n",
              decode.seconds * 1e3, parse.seconds * 1e3, parse.seconds / decode.seconds);
  std::printf("                  extra memory: dispatcher %.2fx the text (goal < 2x), tree %.2fx\n",
              static_cast<double>(decode.peak) / static_cast<double>(args_text().size()),
              static_cast<double>(parse.peak) / static_cast<double>(args_text().size()));
  std::printf("encode reply    : dispatcher %7.1f ms, tree dump  %7.1f ms, %.1fx faster\n", encode.seconds * 1e3,
              dump.seconds * 1e3, dump.seconds / encode.seconds);
  std::printf("                  extra memory: dispatcher %.2fx the text, tree %.2fx\n",
              static_cast<double>(encode.peak) / static_cast<double>(args_text().size()),
              static_cast<double>(dump.peak) / static_cast<double>(args_text().size()));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  print_figures();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
