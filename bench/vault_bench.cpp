// The vault's costs: one unlock (Argon2id at the default 19456 KiB, 2 passes, 1 lane), sealing and
// opening at 16 KiB and 1 MiB (bench/vault_vs_openssl.sh sets these beside `openssl speed`), and
// listing and searching a vault of 1,000 notes of 4 KiB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "quorin/vault/crypto.hpp"
#include "quorin/vault/listing.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"

namespace fs = std::filesystem;
using namespace quorin::vault;

namespace {

// Owns a fresh directory and removes it with all its contents on destruction, so anything using
// the path must be done by then.
struct TempRoot {
  fs::path path;
  TempRoot() {
    std::string tmpl = (fs::temp_directory_path() / "quorin-vault-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the writable string.
    path = ::mkdtemp(tmpl.data());
  }
  ~TempRoot() { fs::remove_all(path); }
};

TempRoot& unlock_root() {
  static TempRoot root;
  // Runs on the first call only, after root exists; later calls reuse the same vault. A failed
  // creation aborts, as there would be nothing to unlock.
  static bool created = [] { return create_vault(root.path.string(), "bench passphrase").has_value(); }();
  if (!created) std::abort();
  return root;
}

void BM_Unlock(benchmark::State& state) {
  const std::string root = unlock_root().path.string();
  for (auto _ : state) benchmark::DoNotOptimize(unlock_vault(root, "bench passphrase"));
}
// Goes by wall time rather than the main thread's CPU time, so waiting counts too.
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->UseRealTime();

// Gives the sealing and note benchmarks a key without a passphrase, which keeps key derivation out
// of their figures.
Key32 random_key() {
  Key32 key;
  fill_random(key.mutable_span());
  return key;
}

void BM_Seal(benchmark::State& state) {
  const Key32 key = random_key();
  const Bytes plain(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(seal(key, plain));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Seal)->Arg(16 << 10)->Arg(1 << 20);

void BM_Open(benchmark::State& state) {
  const Key32 key = random_key();
  // Sealed once, outside the timed loop. The rate below counts plaintext bytes, not the blob's
  // size, so it compares directly with BM_Seal.
  const Bytes blob = seal(key, Bytes(static_cast<std::size_t>(state.range(0)), 0x5a)).value();
  for (auto _ : state) benchmark::DoNotOptimize(open_sealed(key, blob));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Open)->Arg(16 << 10)->Arg(1 << 20);

// 1,000 notes of 4 KiB written straight as sealed files (no audit lines, no flushes).
struct NoteVault {
  TempRoot root;
  // Must stay declared after root: members are initialised in declaration order, and this one
  // reads root.path.
  VaultHandle handle = make_vault_handle(root.path.string(), random_key());
  NoteVault() {
    fs::create_directories(notes_dir(handle.root));
    // The fixed seed gives the same note texts in each run, though the key differs.
    std::mt19937 rng(7);
    const char* words[] = {"tala", "raga", "note", "vault", "search", "index", "swara", "Alpha", "beta", "gamma"};
    for (int i = 0; i < 1000; ++i) {
      std::string text = "---\ntags: [bench, n" + std::to_string(i % 17) + "]\n---\n# Note " + std::to_string(i) + "\n\n";
      while (text.size() < 4096) {
        text += words[rng() % 10];
        text += (rng() % 12 == 0) ? '\n' : ' ';
      }
      // The loop overshoots by part of a word or separator; cutting back makes each note exactly
      // 4096 bytes.
      text.resize(4096);
      // Note 37, for example, becomes folder17/note-37.md with the tag n3.
      const std::string rel = "folder" + std::to_string(i % 20) + "/note-" + std::to_string(i) + ".md";
      const FileRef ref = note_file_path(handle, rel);
      // The path and the token come from the same ref and belong together. The temporary stream
      // closes at the end of the statement, so each file is written out before the next begins.
      std::ofstream(ref.path, std::ios::binary) << seal_container(handle.data_key, ref.token, rel, text).value();
    }
  }
};

// Built on first use and shared by both benchmarks below. They call it before their timed loops,
// and the library may enter a benchmark several times to settle its iteration count, so the notes
// must not be rebuilt.
NoteVault& note_vault() {
  static NoteVault v;
  return v;
}

void BM_VaultList1000(benchmark::State& state) {
  const VaultHandle& h = note_vault().handle;
  for (auto _ : state) benchmark::DoNotOptimize(list_vault_notes(h));
}
BENCHMARK(BM_VaultList1000)->Unit(benchmark::kMillisecond);

void BM_VaultSearch1000(benchmark::State& state) {
  const VaultHandle& h = note_vault().handle;
  // The notes spell the word "swara", so only a search that ignores case can match this query.
  for (auto _ : state) benchmark::DoNotOptimize(search_vault_notes(h, "Swara"));
}
BENCHMARK(BM_VaultSearch1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The first unlock of the process pays for faulting in Argon2's 19 MiB; the benchmark reports
  // warm calls.
  const std::string root = unlock_root().path.string();
  // The clock starts after unlock_root has created the vault, so creation is not counted.
  const auto start = std::chrono::steady_clock::now();
  if (!unlock_vault(root, "bench passphrase")) return 1;
  const std::chrono::duration<double, std::milli> first = std::chrono::steady_clock::now() - start;
  // Goes to stderr to keep the benchmark report on stdout free of other text.
  std::fprintf(stderr, "first unlock of the process: %.1f ms\n", first.count());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
