// A process killed in the middle of saving a note must leave the note whole: the old text or the
// new one, never a mix, a truncation or nothing. A child saves in a loop, alternating two texts
// of different lengths through save_document and write_file, and is killed at random moments.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "commands/documents.hpp"
#include "commands/files.hpp"

namespace quorin::desktop {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

[[noreturn]] void save_forever(const std::string& path, const std::string& a, const std::string& b) {
  std::string current = a;
  for (unsigned i = 0;; ++i) {
    const std::string& next = current == a ? b : a;
    bool ok;
    if (i % 2 == 0) {
      const ipc::EditDto whole{0, current.size(), next};
      ok = save_document(path, current, std::span(&whole, 1)).has_value();
    } else {
      ok = atomic_write(path, next).has_value();
    }
    if (!ok) ::_exit(3);
    current = next;
  }
}

TEST(CrashSafety, KilledSaverAlwaysLeavesOneWholeText) {
  std::string tmpl = (fs::temp_directory_path() / "quorin-crash-XXXXXX").string();
  const std::string dir = ::mkdtemp(tmpl.data());
  const std::string path = dir + "/note.md";
  std::string a(48 * 1024, 'a');
  for (std::size_t i = 0; i < a.size(); i += 100) a[i] = '\n';
  const std::string b = "# short\n" + std::string(700, 'b') + "\n";
  ASSERT_TRUE(atomic_write(path, a));

  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int kills = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string before = read_all(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(path, before == a ? a : b, before == a ? b : a);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    kills += WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    const std::string after = read_all(path);
    ASSERT_TRUE(after == a || after == b) << "round " << round << ": " << after.size() << " bytes";
  }
  EXPECT_EQ(kills, 200);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorin::desktop
