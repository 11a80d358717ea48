/*
 * Runs the note protection commands by name through a harness and checks both the reply and the
 * bytes left on disk. Two things are kept apart: the file's content decides whether a note counts
 * as protected, while the harness state decides whether it can be saved. Error texts are compared
 * in full, so rewording a message breaks these tests.
 */
#include "commands/protected_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "quorin/vault/envelope.hpp"
#include "vault_command_harness.hpp"

namespace quorin::desktop {
namespace {

namespace fs = std::filesystem;
using ipc::Json;

using Folder = testing::TempFolder;

// Everything of an envelope up to and including the second ":": prefix, parameters and salt.
std::string envelope_head(const std::string& env) { return env.substr(0, env.find(':', env.find(':', 15) + 1) + 1); }

// An envelope with cheap parameters, so most tests spend no time deriving keys.
std::string cheap_envelope(std::string_view text, std::string_view password) {
  // The costs appear twice, in the key's fields and in the derivation call, and must agree. The
  // envelope carries the fields' values, and unlocking derives the key again from the envelope, so
  // a mismatch would make the right password fail.
  vault::NoteKey key;
  vault::fill_random(key.salt);
  key.m_cost = 8;
  key.t_cost = 1;
  key.p_cost = 1;
  key.key = vault::derive_key_argon2id(vault::as_bytes(password), key.salt, {8, 1, 1}).value();
  return vault::reseal_protected_note(key, text).value();
}

TEST(ProtectedCommands, Lifecycle) {
  Folder f;
  testing::CommandHarness h;
  const Json note = {{"path", f.path("n.md")}};
  f.write("n.md", "# Plan\nsecret");
  EXPECT_EQ(h.ok("note_is_protected", note), false);

  EXPECT_EQ(h.ok("note_protect", {{"path", f.path("n.md")}, {"password", "pw"}}), nullptr);
  const std::string protected_text = f.read("n.md");
  EXPECT_TRUE(protected_text.starts_with("QUORIN-ENC:v3n:19456,2,1:"));
  EXPECT_EQ(h.ok("note_is_protected", note), true);
  // A second protect is refused and must leave the file byte for byte as it was, not wrap one
  // envelope in another.
  EXPECT_EQ(h.error("note_protect", {{"path", f.path("n.md")}, {"password", "pw"}}), "note is already password-protected");
  EXPECT_EQ(f.read("n.md"), protected_text);

  EXPECT_EQ(h.ok("note_lock", note), nullptr);
  EXPECT_EQ(h.error("note_save", {{"path", f.path("n.md")}, {"content", "x"}}), "note is not unlocked");
  // A failed unlock must not count as an unlock, so the save after it is still refused.
  EXPECT_EQ(h.error("note_unlock", {{"path", f.path("n.md")}, {"password", "PW"}}), "wrong password");
  EXPECT_EQ(h.error("note_save", {{"path", f.path("n.md")}, {"content", "x"}}), "note is not unlocked");

  // Saving takes no password, so it works only between an unlock and the next lock.
  EXPECT_EQ(h.ok("note_unlock", {{"path", f.path("n.md")}, {"password", "pw"}}), "# Plan\nsecret");
  EXPECT_EQ(h.ok("note_save", {{"path", f.path("n.md")}, {"content", "# Plan\nchanged"}}), nullptr);
  const std::string saved = f.read("n.md");
  // The head runs to the second colon after the 15-character prefix, so it covers the costs and
  // the salt. Both must survive a save, because the password has to derive the same key
  // afterwards; only the part behind them changes.
  EXPECT_EQ(envelope_head(saved), envelope_head(protected_text)) << "salt and parameters stay";
  EXPECT_NE(saved, protected_text);
  EXPECT_EQ(h.error("note_save", {{"path", f.path("n.md") + "/"}, {"content", "x"}}), "note is not unlocked")
      << "another spelling of the path is another note";

  // Locking first shows that removal checks the password itself and does not depend on an earlier
  // unlock.
  EXPECT_EQ(h.ok("note_lock", note), nullptr);
  EXPECT_EQ(h.error("note_remove_protection", {{"path", f.path("n.md")}, {"password", "nope"}}), "wrong password");
  EXPECT_EQ(h.ok("note_remove_protection", {{"path", f.path("n.md")}, {"password", "pw"}}), nullptr);
  EXPECT_EQ(f.read("n.md"), "# Plan\nchanged");
  EXPECT_EQ(h.ok("note_is_protected", note), false);
  EXPECT_FALSE(fs::exists(f.path("n.quorin.tmp")));
}

TEST(ProtectedCommands, EdgeFiles) {
  Folder f;
  testing::CommandHarness h;
  f.write("prefix.md", "QUORIN-ENC:v3n:");
  f.write("damaged.md", "QUORIN-ENC:v3n:garbage");
  f.write("bom.md", "\xEF\xBB\xBFQUORIN-ENC:v3n:8,1,1:x:y");
  f.write("bad.md", "\xFF\xFE");
  // Only the prefix at the very start of the file counts. Garbage behind it is still protected, a
  // byte order mark before it makes the note plain, and a missing file gives false and no error.
  EXPECT_EQ(h.ok("note_is_protected", {{"path", f.path("damaged.md")}}), true);
  EXPECT_EQ(h.ok("note_is_protected", {{"path", f.path("bom.md")}}), false);
  EXPECT_EQ(h.ok("note_is_protected", {{"path", f.path("missing.md")}}), false);
  EXPECT_EQ(h.error("note_unlock", {{"path", f.path("prefix.md")}, {"password", "pw"}}), "malformed ciphertext envelope");
  EXPECT_EQ(h.error("note_unlock", {{"path", f.path("missing.md")}, {"password", "pw"}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(h.error("note_protect", {{"path", f.path("bad.md")}, {"password", "pw"}}), "stream did not contain valid UTF-8");
  // Locking a note that was never unlocked, and has no file, still succeeds.
  EXPECT_EQ(h.ok("note_lock", {{"path", f.path("never.md")}}), nullptr);

  f.write("cheap.md", cheap_envelope("cheap text", "pw"));
  // The prefix has 15 characters and "8,1,1" has 5, so substr(20) starts at the colon before the
  // salt. The result is the same envelope with a middle cost of 0, which parses but fails in key
  // derivation.
  f.write("bad-params.md", "QUORIN-ENC:v3n:8,0,1" + f.read("cheap.md").substr(20));
  EXPECT_EQ(h.error("note_unlock", {{"path", f.path("bad-params.md")}, {"password", "pw"}}), "key derivation failed");
  EXPECT_EQ(h.ok("note_remove_protection", {{"path", f.path("cheap.md")}, {"password", "pw"}}), nullptr)
      << "a locked note needs only its password";
  EXPECT_EQ(f.read("cheap.md"), "cheap text");
}

// The v1 text lacks the v3n prefix, so it is handled as ordinary content: it is encrypted whole,
// and unlocking gives back the v1 text, not what might be inside it.
TEST(ProtectedCommands, OlderEnvelopeIsProtectedWhole) {
  Folder f;
  testing::CommandHarness h;
  f.write("old.md", "QUORIN-ENC:v1:abc");
  EXPECT_EQ(h.ok("note_is_protected", {{"path", f.path("old.md")}}), false);
  EXPECT_EQ(h.ok("note_protect", {{"path", f.path("old.md")}, {"password", "pw"}}), nullptr);
  EXPECT_EQ(h.ok("note_unlock", {{"path", f.path("old.md")}, {"password", "pw"}}), "QUORIN-ENC:v1:abc");
}

TEST(ProtectedCommands, PoisonedLock) {
  Folder f;
  testing::CommandHarness h;
  f.write("a.md", cheap_envelope("alpha", "pw"));
  EXPECT_EQ(h.ok("note_unlock", {{"path", f.path("a.md")}, {"password", "pw"}}), "alpha");
  h.state().protected_notes.poison_for_test();

  EXPECT_EQ(h.error("note_unlock", {{"path", f.path("a.md")}, {"password", "pw"}}), kProtectedPoisoned);
  EXPECT_EQ(h.error("note_save", {{"path", f.path("a.md")}, {"content", "x"}}), kProtectedPoisoned);
  // Locking still reports success on poisoned state, and the protection check still answers,
  // unlike unlock and save.
  EXPECT_EQ(h.ok("note_lock", {{"path", f.path("a.md")}}), nullptr);
  EXPECT_EQ(h.ok("note_is_protected", {{"path", f.path("a.md")}}), true);
  // The file change happens before the lock is taken, so it stays even though the call fails.
  EXPECT_EQ(h.error("note_remove_protection", {{"path", f.path("a.md")}, {"password", "pw"}}), kProtectedPoisoned);
  EXPECT_EQ(f.read("a.md"), "alpha");
  f.write("b.md", "beta");
  EXPECT_EQ(h.error("note_protect", {{"path", f.path("b.md")}, {"password", "pw"}}), kProtectedPoisoned);
  // As with removal, the file is written first: the call reports an error, yet the note is already
  // encrypted on disk.
  EXPECT_TRUE(vault::is_protected_note(f.read("b.md")));
}

}  // namespace
}  // namespace quorin::desktop
