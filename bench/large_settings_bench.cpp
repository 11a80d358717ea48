// Settings and edit lists far larger than a person makes, as a folder from someone else may hold:
// load_workspace_config of a config.json with 100,000 tag colours, save_workspace_config of an
// argument object with 80,000 members whose keys repeat (the last of each wins), and save_document
// with 100,000 edits that arrive out of order. Each goes through the command's body and its reply
// encoding; the goal is well under 100 ms for each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "commands/documents.hpp"
#include "commands/settings.hpp"
#include "ipc/records.hpp"
#include "quorin/base/file_io.hpp"

namespace fs = std::filesystem;
using namespace quorin;
namespace ipc = quorin::desktop::ipc;

namespace {

struct ScratchFolder {
  std::string root;
  ScratchFolder() {
    std::string tmpl = (fs::temp_directory_path() / "quorin-settings-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  ~ScratchFolder() { fs::remove_all(root); }
};

std::string tag_colours_config(std::size_t n) {
  std::string text = R"({"tagColors":{)";
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += "\"tag-" + std::to_string(i) + "\":\"#" + std::to_string(100000 + i % 900000) + "\"";
  }
  text += R"(},"editor":{"fontSize":15}})";
  return text;
}

void BM_LoadTagColours(benchmark::State& state) {
  ScratchFolder folder;
  const std::string dir = desktop::settings_dir(folder.root);
  if (!base::create_dirs(dir) ||
      !base::write_file_atomic(dir + "/config.json", dir + "/config.quorin.tmp", tag_colours_config(state.range(0)))) {
    state.SkipWithError("cannot write the settings file");
    return;
  }
  for (auto _ : state) {
    const ipc::Json reply = ipc::workspace_config_json(desktop::load_workspace_config(folder.root));
    benchmark::DoNotOptimize(reply.dump());
  }
}

// An argument object whose members are mostly one key, repeated: the last one is what is read.
void BM_SaveRepeatedMembers(benchmark::State& state) {
  ScratchFolder folder;
  std::string text = "{";
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "\"k" + std::to_string(i % 1000) + "\":" + std::to_string(i) + ",";
  text += R"("editor":{"tabSize":4}})";
  for (auto _ : state) {
    auto config = ipc::read_workspace_config(text);
    if (!config || !desktop::save_workspace_config(folder.root, *config)) state.SkipWithError("the save failed");
  }
}

void BM_SaveManyEdits(benchmark::State& state) {
  ScratchFolder folder;
  const auto n = static_cast<std::uint64_t>(state.range(0));
  std::string original;
  for (std::uint64_t i = 0; i < n; ++i) original += "ab\n";
  std::vector<ipc::EditDto> edits;
  for (std::uint64_t i = 0; i < n; ++i) edits.push_back({3 * i, 3 * i + 1, "x"});
  std::shuffle(edits.begin(), edits.end(), std::mt19937(7));
  const std::string path = folder.root + "/n.md";
  for (auto _ : state) {
    if (!desktop::save_document(path, original, edits)) state.SkipWithError("the save failed");
  }
}

}  // namespace

BENCHMARK(BM_LoadTagColours)->Name("load_workspace_config/tag_colours")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveRepeatedMembers)->Name("save_workspace_config/repeated_members")->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveManyEdits)->Name("save_document/edits_out_of_order")->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
