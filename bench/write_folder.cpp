// bench_write_folder DIR [N]: writes the generated notes folder of the folder benchmarks (N notes,
// 5,000 by default) into DIR, which must be empty or absent.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "folder_gen.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_write_folder DIR [N]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  if (std::filesystem::exists(dir) && !std::filesystem::is_empty(dir)) {
    std::fprintf(stderr, "%s is not empty\n", argv[1]);
    return 1;
  }
  std::filesystem::create_directories(dir);
  const std::size_t notes = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 5000;
  quorin::bench::generate_notes_folder(dir.string(), notes);
  return 0;
}
