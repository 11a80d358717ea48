// The folder commands on a generated folder of 5,000 notes: list_vault (and apart, its walk and its
// reply), search_vault and get_vault_graph through their bodies and reply encoding, each warm
// (files in the page cache) and cold (every note's cached pages dropped first), beside
// single-threaded ripgrep counting the same needle case-insensitively in the same run. Prints the
// search/ripgrep ratios at the end. list_vault is timed as the window repeats it (unchanged notes
// taken from the listing's cache), as a first listing with the pages warm, and cold (neither notes
// nor pages cached); the run starts once the generated notes are old enough to be cached.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/graph.hpp"
#include "commands/listing.hpp"
#include "commands/note_cache.hpp"
#include "quorin/core/notes.hpp"
#include "folder_gen.hpp"
#include "ipc/transport.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace quorin;
namespace ipc = quorin::desktop::ipc;

namespace {

constexpr std::size_t kNotes = 5000;

struct Folder {
  std::string root;
  std::vector<std::string> files;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "quorin-folder-bench-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
    bench::generate_notes_folder(root, kNotes);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.push_back(e.path().string());
    }
  }
  ~Folder() { fs::remove_all(root); }
};

Folder& folder() {
  static Folder f;
  return f;
}

// Drops the cached pages of every note so the next pass reads them from the disk again. Folder
// entries and inodes stay cached: that would need root and the whole machine's caches.
void drop_note_pages() {
  for (const std::string& path : folder().files) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

template <class Fn>
void run(benchmark::State& state, bool cold, Fn&& fn) {
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      drop_note_pages();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(ipc::encode_value(fn()));
  }
}

ipc::Value entries_json(std::vector<desktop::NoteEntry> entries) {
  return desktop::streamed_note_entries(std::move(entries));
}

ipc::Value list_json() { return entries_json(*desktop::list_vault(folder().root)); }

// A listing with nothing cached from earlier ones: the first in a session.
ipc::Value first_list_json() {
  desktop::NoteCache fresh;
  return entries_json(*desktop::list_vault(folder().root, fresh));
}

ipc::Json search_json(std::string_view needle) {
  auto hits = desktop::search_vault(folder().root, needle);
  ipc::Json out = ipc::Json::array();
  for (const auto& h : *hits) out.push_back(desktop::search_hit_json(h));
  return out;
}

void BM_ListVault(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  run(state, cold, cold ? first_list_json : list_json);
  state.counters["notes"] = static_cast<double>(desktop::list_vault(folder().root)->size());
}

void BM_ListVaultFirst(benchmark::State& state) { run(state, false, first_list_json); }

// Where list_vault's time goes: the walk alone, the walk with every note's entry (unchanged ones from
// the cache), and the reply of entries already read.
void BM_ListVaultWalkOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(core::collect_note_files(folder().root, desktop::kListingWalkLimit));
}

void BM_ListVaultReadOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(desktop::walk_notes(folder().root));
}

void BM_ListVaultReplyOnly(benchmark::State& state) {
  const auto entries = desktop::list_vault(folder().root);
  for (auto _ : state) benchmark::DoNotOptimize(ipc::encode_value(entries_json(*entries)));
}

void BM_SearchVault(benchmark::State& state) {
  run(state, state.range(0) != 0, [] { return search_json(bench::kRareNeedle); });
  state.counters["hits"] = static_cast<double>(desktop::search_vault(folder().root, bench::kRareNeedle)->size());
}

void BM_SearchVaultNoMatch(benchmark::State& state) {
  run(state, state.range(0) != 0, [] { return search_json("zebra crossing"); });
}

void BM_VaultGraph(benchmark::State& state) {
  run(state, state.range(0) != 0, [] { return desktop::vault_graph_json(*desktop::get_vault_graph(folder().root)); });
}

// rg with these arguments and then the folder, output discarded.
void run_rg(std::vector<std::string> args) {
  args.insert(args.begin(), "rg");
  args.push_back(folder().root);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// rg -j1 -i -c <needle> <root>.
void run_ripgrep(std::string_view needle) { run_rg({"-j1", "-i", "-c", std::string(needle)}); }

// The peer of list_vault: rg --files lists the same folder (without reading the notes' heads).
void BM_RipgrepFiles(benchmark::State& state) {
  for (auto _ : state) run_rg({"--files"});
}

void BM_Ripgrep(benchmark::State& state) {
  const bool cold = state.range(0) != 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      drop_note_pages();
      state.ResumeTiming();
    }
    run_ripgrep(bench::kRareNeedle);
  }
}

void BM_RipgrepNoMatch(benchmark::State& state) {
  for (auto _ : state) run_ripgrep("zebra crossing");
}

BENCHMARK(BM_ListVault)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListVaultFirst)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RipgrepFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListVaultWalkOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListVaultReadOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ListVaultReplyOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchVault)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Ripgrep)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SearchVaultNoMatch)->ArgName("cold")->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RipgrepNoMatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_VaultGraph)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each run's real time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The run whose name begins with `name` (the options add "/min_time:…" to it).
  const double* time_of(const std::string& name) const {
    for (const auto& [run, time] : times_) {
      if (run == name || run.starts_with(name + "/")) return &time;
    }
    return nullptr;
  }
  void ratio(const char* label, const std::string& ours, const std::string& peer) const {
    const double* a = time_of(ours);
    const double* b = time_of(peer);
    if (!a || !b) return;
    std::printf("%-16s %.2fx  (%s / %s)\n", label, *a / *b, ours.c_str(), peer.c_str());
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// Notes changed moments ago are read again by every listing until they are this old.
void wait_until_notes_settle() {
  std::this_thread::sleep_for(desktop::NoteCache::kSettle + std::chrono::milliseconds(200));
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  folder();  // generated before any timing
  wait_until_notes_settle();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nsearch_vault against rg -j1 -i -c on the same %zu notes (goal: at most 1.5x):\n", kNotes);
  reporter.ratio("warm", "BM_SearchVault/cold:0", "BM_Ripgrep/cold:0");
  reporter.ratio("cold pages", "BM_SearchVault/cold:1", "BM_Ripgrep/cold:1");
  reporter.ratio("warm, no match", "BM_SearchVaultNoMatch/cold:0", "BM_RipgrepNoMatch");
  std::printf("\nlist_vault (goal: at most 60 ms warm) beside rg --files on the same folder:\n");
  reporter.ratio("warm", "BM_ListVault/cold:0", "BM_RipgrepFiles");
  reporter.ratio("first, warm", "BM_ListVaultFirst", "BM_RipgrepFiles");
  reporter.ratio("cold", "BM_ListVault/cold:1", "BM_RipgrepFiles");
  benchmark::Shutdown();
  return 0;
}
