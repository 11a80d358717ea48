// The document engine on a 1 MiB realistic note, beside md4c and cmark-gfm rendering the same text
// in the same run, and on inputs built to make naive delimiter searches and recursion blow up,
// each at two sizes so that the ratio shows how the cost grows.
#include <benchmark/benchmark.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <md4c-html.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "markdown_gen.hpp"
#include "quorin/core/analysis.hpp"
#include "quorin/core/document.hpp"
#include "quorin/core/render.hpp"

namespace {

using quorin::bench::generate_note;

const std::string& note_1mib() {
  static const std::string note = generate_note(1 << 20);
  return note;
}

template <class Fn>
void run_on_note(benchmark::State& state, Fn fn) {
  const std::string& note = note_1mib();
  for (auto _ : state) fn(note);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * note.size()));
}

void BM_SplitBlocks(benchmark::State& state) {
  run_on_note(state, [](const std::string& n) { benchmark::DoNotOptimize(quorin::core::split_blocks(n)); });
}

void BM_RenderMarkdown(benchmark::State& state) {
  run_on_note(state, [](const std::string& n) { benchmark::DoNotOptimize(quorin::core::render_markdown(n)); });
}

void BM_Analyze(benchmark::State& state) {
  run_on_note(state, [](const std::string& n) { benchmark::DoNotOptimize(quorin::core::analyze(n)); });
}

// The editor's own call: the problems only, without blocks or outline.
void BM_AnalyzeProblems(benchmark::State& state) {
  run_on_note(state, [](const std::string& n) {
    benchmark::DoNotOptimize(quorin::core::analyze_markdown(quorin::core::split_blocks(n)));
  });
}

void BM_AnalyzeWithoutBlocks(benchmark::State& state) {
  run_on_note(state, [](const std::string& n) {
    benchmark::DoNotOptimize(quorin::core::analyze(n, quorin::core::BlockHtml::Skipped));
  });
}

void append_output(const MD_CHAR* text, MD_SIZE size, void* out) {
  static_cast<std::string*>(out)->append(text, size);
}

void BM_Md4cHtml(benchmark::State& state) {
  run_on_note(state, [](const std::string& n) {
    std::string out;
    out.reserve(n.size() + n.size() / 4);
    md_html(n.data(), static_cast<MD_SIZE>(n.size()), append_output, &out, MD_DIALECT_GITHUB, 0);
    benchmark::DoNotOptimize(out);
  });
}

void BM_CmarkGfmHtml(benchmark::State& state) {
  cmark_gfm_core_extensions_ensure_registered();
  run_on_note(state, [](const std::string& n) {
    cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char* name : {"table", "strikethrough", "tasklist"}) {
      cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser, n.data(), n.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html(doc, CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser));
    benchmark::DoNotOptimize(html);
    std::free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
  });
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string nested_list(std::size_t levels) {
  std::string out;
  for (std::size_t i = 0; i < levels; ++i) out += std::string(i * 2, ' ') + "- item\n";
  return out;
}

struct Pathological {
  const char* name;
  std::size_t size;  // the smaller of the two sizes measured
  std::function<std::string(std::size_t)> make;
};

const std::vector<Pathological>& pathological_inputs() {
  static const std::vector<Pathological> inputs = {
      {"nested_quotes", 50000, [](std::size_t n) { return repeat("> ", n) + "a\n"; }},
      {"nested_brackets", 50000, [](std::size_t n) { return repeat("[", n) + "a" + repeat("]", n); }},
      {"unclosed_links", 65000, [](std::size_t n) { return repeat("[a", n); }},
      {"nested_list_levels", 1000, nested_list},
      {"unclosed_stars", 50000, [](std::size_t n) { return repeat("*", n); }},
      {"unclosed_angles", 50000, [](std::size_t n) { return repeat("<a", n); }},
  };
  return inputs;
}

void register_pathological() {
  for (const Pathological& p : pathological_inputs()) {
    for (const std::size_t size : {p.size, p.size * 2}) {
      const std::string input = p.make(size);
      for (const char* stage : {"render", "analyze"}) {
        const std::string name = std::string("pathological/") + p.name + "/" + stage + "/" + std::to_string(size);
        const bool render = std::string_view(stage) == "render";
        benchmark::RegisterBenchmark(name.c_str(), [input, render](benchmark::State& state) {
          for (auto _ : state) {
            if (render) {
              benchmark::DoNotOptimize(quorin::core::render_markdown(input));
            } else {
              benchmark::DoNotOptimize(quorin::core::analyze(input));
            }
          }
          state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
        })->Unit(benchmark::kMillisecond);
      }
    }
  }
}

// Prints, after the usual table, the ratios that the figures are judged by.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime() * seconds_per_unit(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nnote: %zu bytes\n", note_1mib().size());
    ratio("render_markdown time / md4c md_html time", "render_markdown", "md4c_html");
    ratio("render_markdown time / cmark-gfm time", "render_markdown", "cmark_gfm_html");
    std::printf("\npathological input at twice the size: time ratio, input-bytes ratio, per-byte cost ratio\n");
    for (const Pathological& p : pathological_inputs()) {
      const double bytes_ratio =
          static_cast<double>(p.make(p.size * 2).size()) / static_cast<double>(p.make(p.size).size());
      for (const char* stage : {"render", "analyze"}) {
        const std::string base = std::string("pathological/") + p.name + "/" + stage + "/";
        const auto big = seconds_.find(base + std::to_string(p.size * 2));
        const auto small = seconds_.find(base + std::to_string(p.size));
        if (big == seconds_.end() || small == seconds_.end() || small->second <= 0) continue;
        const double time_ratio = big->second / small->second;
        std::printf("%-40s %6.2f %6.2f %6.2f  (%.3f ms at the larger size)\n",
                    (std::string(p.name) + " (" + stage + ")").c_str(), time_ratio, bytes_ratio,
                    time_ratio / bytes_ratio, big->second * 1e3);
      }
    }
  }

 private:
  static double seconds_per_unit(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kSecond: return 1.0;
    }
    return 1.0;
  }

  void ratio(const char* label, const std::string& a, const std::string& b) const {
    const auto x = seconds_.find(a);
    const auto y = seconds_.find(b);
    if (x == seconds_.end() || y == seconds_.end() || y->second <= 0) return;
    std::printf("%-52s %6.2f  (%.3f ms / %.3f ms)\n", label, x->second / y->second, x->second * 1e3, y->second * 1e3);
  }

  std::map<std::string, double> seconds_;
};

}  // namespace

BENCHMARK(BM_SplitBlocks)->Name("split_blocks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMarkdown)->Name("render_markdown")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Analyze)->Name("analyze")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeProblems)->Name("analyze_problems")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzeWithoutBlocks)->Name("analyze_without_blocks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md4cHtml)->Name("md4c_html")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmarkGfmHtml)->Name("cmark_gfm_html")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  register_pathological();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
