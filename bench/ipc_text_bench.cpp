// Text through the dispatcher on a generated 1 MiB note: the argument's decode, the reply's
// encode, and render_fragment, analyze and load_document as bodies alone and as whole calls
// (request text in, reply line out). Prints what the IPC layer adds to each call and the decode and
// encode speeds against their goals, then runs the Google Benchmark rows. With --write-note=PATH
// it only writes the note, for bench/window-bench.sh.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "commands/documents.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "markdown_gen.hpp"
#include "quorin/base/file_io.hpp"
#include "quorin/core/analysis.hpp"

namespace {

using namespace quorin;
using namespace quorin::desktop;

const std::string& note() {
  static const std::string text = bench::generate_note(1 << 20);
  return text;
}

// The note as the page sends it, and the rendered note as its reply carries it.
const std::string& note_token() {
  static const std::string token = ipc::encode_value(ipc::Json(note()));
  return token;
}
const std::string& html() {
  static const std::string text = render_fragment(note());
  return text;
}

const std::string& note_path() {
  static const std::string path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("quorin-ipc-text-bench-" + std::to_string(::getpid()) + ".md");
    std::ofstream(p, std::ios::binary) << note();
    return p.string();
  }();
  return path;
}

class LineResponder : public ipc::Responder {
 public:
  void reply(ipc::Reply reply) override { line = ipc::encode_reply_line(reply); }
  bool channel_message(std::uint64_t, std::string) override { return true; }
  std::string line;
};

struct Harness {
  std::unique_ptr<AppState> state = make_app_state(audio::AudioSender());
  ipc::Runtime runtime{1, 1};
  std::unique_ptr<ipc::Dispatcher> dispatcher;
  Harness() {
    ipc::CommandTable table = ipc::CommandTable::surface();
    bind_document_commands(table);
    // A body that only looks at its argument: the call is the IPC layer alone.
    table.bind("write_file", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
      benchmark::DoNotOptimize(args.text_view("contents").data());
      return ipc::Json(nullptr);
    });
    dispatcher = std::make_unique<ipc::Dispatcher>(std::move(table), *state, runtime);
  }
};

Harness& harness() {
  static Harness h;
  return h;
}

// One whole call as a transport makes it: the request's text split, the command run, the reply
// line written. Returns the reply line's length.
std::size_t call(std::string_view cmd, std::string request) {
  auto raw = ipc::RawArgs::parse(std::move(request));
  auto responder = std::make_shared<LineResponder>();
  harness().dispatcher->invoke(cmd, std::move(*raw), responder);
  return responder->line.size();
}

std::string text_request(std::string_view key, std::string_view extra = {}) {
  return "{\"" + std::string(key) + "\":" + note_token() + std::string(extra) + "}";
}

template <class F>
double best_ms(F run, int runs = 15) {
  double best = 1e9;
  for (int k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void print_figures() {
  harness();
  const double mb = static_cast<double>(note().size()) / 1e6;
  const double decode = best_ms([] { call("write_file", text_request("contents", ",\"path\":\"/dev/null\"")); });
  const double encode = best_ms([] {
    benchmark::DoNotOptimize(ipc::encode_reply_line(ipc::Reply::success(ipc::Json(html()))).size());
  });
  std::printf("1 MiB note: %zu bytes, %zu bytes as a JSON string; render_fragment's reply text %zu bytes\n", note().size(),
              note_token().size(), html().size());
  std::printf("decode text argument (split, validate, unescape, no-op body): %6.2f ms, %5.2f GB/s (goal >= 1 GB/s)\n",
              decode, static_cast<double>(note_token().size()) / decode / 1e6);
  std::printf("encode text reply (one reply line)                        : %6.2f ms, %5.2f GB/s (goal >= 1 GB/s)\n",
              encode, static_cast<double>(html().size()) / encode / 1e6);
  std::printf("IPC on a %.2f MB argument with a %.2f MB reply: %.2f ms (goal <= 5 ms)\n", mb,
              static_cast<double>(html().size()) / 1e6, decode + encode);

  struct Row {
    const char* name;
    std::function<void()> body;
    std::function<void()> whole;
  };
  const Row rows[] = {
      {"render_fragment", [] { benchmark::DoNotOptimize(render_fragment(note()).size()); },
       [] { call("render_fragment", text_request("text")); }},
      {"analyze (page's call: blocks, outline off)",
       [] { benchmark::DoNotOptimize(core::analyze(note(), core::BlockHtml::Skipped).diagnostics.size()); },
       [] { call("analyze", text_request("source", ",\"blocks\":false,\"outline\":false")); }},
      {"analyze (everything)", [] { benchmark::DoNotOptimize(core::analyze(note()).blocks.size()); },
       [] { call("analyze", text_request("source")); }},
      {"load_document", [] { benchmark::DoNotOptimize(base::read_text_file(note_path())->size()); },
       [] { call("load_document", "{\"path\":" + ipc::encode_value(ipc::Json(note_path())) + "}"); }},
  };
  for (const Row& row : rows) {
    const double body = best_ms(row.body, 7);
    const double whole = best_ms(row.whole, 7);
    std::printf("%-44s body %7.2f ms, whole call %7.2f ms, IPC adds %6.2f ms\n", row.name, body, whole, whole - body);
  }
  std::fflush(stdout);
}

void BM_DecodeTextArgument(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string request = text_request("contents", ",\"path\":\"/dev/null\"");
    state.ResumeTiming();
    call("write_file", std::move(request));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note_token().size()));
}
void BM_EncodeTextReply(benchmark::State& state) {
  const ipc::Reply reply = ipc::Reply::success(ipc::Json(html()));
  for (auto _ : state) benchmark::DoNotOptimize(ipc::encode_reply_line(reply).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html().size()));
}
void BM_TreeParseTextArgument(benchmark::State& state) {
  const std::string request = text_request("contents");
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(request)["contents"].get<std::string>().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note_token().size()));
}
void BM_TreeDumpTextReply(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json{{"ok", true}, {"value", html()}}.dump().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html().size()));
}
void BM_RenderFragmentBody(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(render_fragment(note()).size());
}
// Whole calls with the note as the text argument `key`; the request is made outside the timing,
// as a transport hands it over.
void run_text_call(benchmark::State& state, std::string_view cmd, std::string_view key) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string request = text_request(key);
    state.ResumeTiming();
    benchmark::DoNotOptimize(call(cmd, std::move(request)));
  }
}
void BM_RenderFragmentCall(benchmark::State& state) { run_text_call(state, "render_fragment", "text"); }
void BM_AnalyzeBody(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::analyze(note()).blocks.size());
}
void BM_AnalyzeCall(benchmark::State& state) { run_text_call(state, "analyze", "source"); }
void BM_LoadDocumentBody(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(base::read_text_file(note_path())->size());
}
void BM_LoadDocumentCall(benchmark::State& state) {
  const std::string request = "{\"path\":" + ipc::encode_value(ipc::Json(note_path())) + "}";
  for (auto _ : state) benchmark::DoNotOptimize(call("load_document", request));
}
BENCHMARK(BM_DecodeTextArgument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeParseTextArgument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTextReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeDumpTextReply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFragmentBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderFragmentCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDocumentBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDocumentCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --write-note=PATH: writes the note (for the window benchmark's round trips) and ends.
  if (argc == 2 && std::string_view(argv[1]).starts_with("--write-note=")) {
    std::ofstream(std::string(argv[1] + 13), std::ios::binary) << note();
    return 0;
  }
  print_figures();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(note_path());
  return 0;
}
