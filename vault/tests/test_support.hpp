/*
 * Helpers for tests that work on real files: a scratch directory that lives as long as its object,
 * hex decoding for fixed keys and bytes, and whole-file reads, writes and tree captures that can
 * be compared before and after an operation.
 */
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quorin/vault/crypto.hpp"

namespace quorin::vault::testing {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp overwrites the XXXXXX in place, so the template must be a mutable string.
    std::string tmpl = (fs::temp_directory_path() / "quorin-vault-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string root() const { return path.string(); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

inline Bytes unhex(std::string_view hex) {
  Bytes out;
  // "0aff" gives {0x0a, 0xff}; an odd last digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

inline Key32 key_from_hex(std::string_view hex) {
  const Bytes b = unhex(hex);
  // The span has a fixed length, so hex must supply at least 64 digits; bytes past 32 are ignored.
  return Key32(std::span<const std::uint8_t, 32>(b.data(), 32));
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::string& path, std::string_view data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Every regular file below dir with its contents, for "nothing changed" checks.
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // Directories get a marker entry, so adding or removing an empty one also changes the map.
    out[rel] = e.is_regular_file() ? slurp(e.path().string()) : std::string("<dir>");
  }
  return out;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  // "a\n\nb\n" gives {"a", "", "b"}: blank lines stay, but the final newline adds none.
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

}  // namespace quorin::vault::testing
