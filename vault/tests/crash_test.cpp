// A child keeps saving notes and rotating the passphrase while the parent kills it with SIGKILL at
// random moments. Whatever moment the kill hits, the vault must still unlock and every note must
// read back as one whole version that was saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <regex>
#include <set>
#include <thread>

#include "quorin/vault/listing.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"
#include "test_support.hpp"

using namespace quorin::vault;
using namespace quorin::vault::testing;

namespace {

constexpr int kNotes = 3;
constexpr ArgonParams kCheap{8, 1, 1};  // the smallest the format allows keeps each check fast

// The version picks both the number in the first line and the fill letter, so a file mixed from
// two neighbouring versions cannot match either. Version 1000027 gives 1000027 % 26 = 15, the
// letter 'p'.
std::string note_text(int note, long version) {
  std::string text = "note " + std::to_string(note) + " version " + std::to_string(version) + "\n";
  text += std::string(16 * 1024, static_cast<char>('a' + version % 26));
  return text + "\nend\n";
}

// Takes the version from the first line, rebuilds the whole text from it and compares, so a
// truncated or mixed note fails even when its first line is intact.
bool is_saved_version(int note, const std::string& text) {
  std::smatch m;
  const std::string head = text.substr(0, text.find('\n'));
  if (!std::regex_match(head, m, std::regex("note " + std::to_string(note) + " version ([0-9]+)"))) return false;
  return text == note_text(note, std::stol(m[1].str()));
}

// Re-wraps the data key under cheap parameters so that each rotation and check is quick.
void use_cheap_parameters(const std::string& root, const CreatedVault& v, const std::string& passphrase) {
  // The manifest has one set of Argon parameters for both wrapped keys, so both must be wrapped
  // again when it changes. The data key and the salts stay the same.
  Manifest m = read_manifest(root).value();
  m.argon = kCheap;
  m.wrapped_by_pass = wrap_data_key(derive_wrapping_key(kCheap, passphrase, m.pass_salt).value(), v.handle.data_key).value();
  m.wrapped_by_recovery =
      wrap_data_key(derive_wrapping_key(kCheap, v.recovery_code, m.rec_salt).value(), v.handle.data_key).value();
  ASSERT_TRUE(write_manifest(root, m));
}

// Leaves only through _exit, so the child never runs the destructors it inherited, such as that of
// the parent's TempDir. The codes 3, 4 and 5 tell which step failed.
[[noreturn]] void churn(const std::string& root, unsigned seed) {
  auto handle = unlock_vault(root, "old");
  // The previous child may have been killed on either side of a rotation, so either passphrase can
  // be the current one.
  if (!handle) handle = unlock_vault(root, "new");
  if (!handle) ::_exit(3);
  std::mt19937 rng(seed);
  for (long i = 0; i < 1'000'000; ++i) {
    // Each round has its own million versions. Round 2 with i = 5 gives 2000005, which goes to
    // n1.md because 2000005 % 3 = 1.
    const long version = static_cast<long>(seed) * 1'000'000 + i;
    if (!write_note(*handle, "n" + std::to_string(version % kNotes) + ".md", note_text(version % kNotes, version))) ::_exit(4);
    if (rng() % 3 == 0 && !rotate_passphrase(*handle, (i / 3) % 2 ? "old" : "new")) ::_exit(5);
  }
  ::_exit(0);
}

TEST(CrashSafety, KilledWritersNeverBreakTheVault) {
  TempDir dir;
  const std::string root = dir.root();
  auto created = create_vault(root, "old");
  ASSERT_TRUE(created);
  use_cheap_parameters(root, *created, "old");

  std::mt19937 rng(20240611);
  std::set<int> seen;
  for (unsigned round = 1; round <= 100; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) churn(root, round);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 150000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ended by itself hit an error or ran out of work, and its round would prove
    // nothing about kills.
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer stopped by itself, status " << status;

    auto handle = unlock_vault(root, "old");
    if (!handle) handle = unlock_vault(root, "new");
    ASSERT_TRUE(handle) << "round " << round << ": " << vault_error_text(handle.error());
    ASSERT_TRUE(recover_vault(root, created->recovery_code)) << "round " << round;
    for (int n = 0; n < kNotes; ++n) {
      auto text = read_note(*handle, "n" + std::to_string(n) + ".md");
      // A note may be missing only until it has been read back once; after that its absence is a
      // loss.
      if (!text && text.error().kind == VaultErrorKind::NoteNotFound && !seen.count(n)) continue;
      ASSERT_TRUE(text) << "round " << round << " note " << n << ": " << vault_error_text(text.error());
      ASSERT_TRUE(is_saved_version(n, *text)) << "round " << round << " note " << n;
      seen.insert(n);
    }
    // Also fails if an interrupted write leaves something behind that is listed as a note.
    ASSERT_EQ(list_vault_notes(*handle).value().size(), seen.size());
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kNotes));
}

}  // namespace
