/*
 * Drives the encrypted vault through its commands: creating, unlocking, reading and writing notes,
 * the stored key, inline assets, and migration from the older format. The app state holds at most
 * one open vault behind a lock, and note commands act on that one, so a test's steps depend on
 * which vault was opened last. Commands that take a root, such as create and unlock, replace the
 * held vault when they succeed. Some tests reach past the commands to write assets, arm a
 * credential failure or poison the lock.
 */
#include "commands/vault_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "quorin/vault/manifest.hpp"
#include "quorin/vault/migration.hpp"
#include "quorin/vault/storage.hpp"
#include "vault_command_harness.hpp"

namespace quorin::desktop {
namespace {

namespace fs = std::filesystem;
using ipc::Json;

using Folder = testing::TempFolder;

// Gives just the paths of a listing, which is enough to tell which vault answered.
std::vector<std::string> rels(const Json& list) {
  std::vector<std::string> out;
  for (const Json& e : list) out.push_back(e["rel"]);
  return out;
}

TEST(VaultCommands, LockedUntilUnlockedAndAgainAfterLock) {
  Folder f;
  testing::CommandHarness h;
  // Without a vault, listing is an error, while the status and existence questions still get a
  // plain false.
  EXPECT_EQ(h.error("vault_list"), "vault is locked");
  EXPECT_EQ(h.ok("vault_status"), false);
  EXPECT_EQ(h.ok("vault_exists", {{"root", f.root()}}), false);

  const Json code = h.ok("vault_create", {{"root", f.root()}, {"passphrase", "pw"}});
  ASSERT_TRUE(code.is_string());
  // Six groups of four, the last one shorter in the rare code whose random bytes give fewer than 24
  // letters and digits once "+" and "/" are dropped.
  EXPECT_TRUE(std::regex_match(code.get<std::string>(), std::regex("([A-Z0-9]{4}-){0,5}[A-Z0-9]{1,4}")))
      << code;
  EXPECT_EQ(h.ok("vault_exists", {{"root", f.root()}}), true);
  EXPECT_EQ(h.error("vault_create", {{"root", f.root()}, {"passphrase", "pw"}}), "an encrypted vault already exists here");
  EXPECT_EQ(h.ok("vault_status"), true);

  // The title comes from the heading and the excerpt from the text below it; the front matter
  // supplies the tags and appears in neither.
  EXPECT_EQ(h.ok("vault_save", {{"rel", "dir/a.md"}, {"content", "---\ntags: [t]\n---\n# Alpha\nFind me here\n"}}), nullptr);
  EXPECT_EQ(h.ok("vault_load", {{"rel", "dir/a.md"}}), "---\ntags: [t]\n---\n# Alpha\nFind me here\n");
  EXPECT_EQ(h.error("vault_load", {{"rel", "dir/b.md"}}), "note not found in vault");
  const Json list = h.ok("vault_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "Alpha");
  EXPECT_EQ(list[0]["excerpt"], "Find me here");
  std::vector<std::string> keys;
  for (const auto& [k, v] : list[0].items()) keys.push_back(k);
  // Key order is part of the reply, so the names are compared as a sequence.
  EXPECT_EQ(keys, (std::vector<std::string>{"rel", "title", "excerpt", "modified", "tags", "status", "pinned"}));
  EXPECT_EQ(list[0]["tags"], Json::array({"t"}));
  EXPECT_EQ(list[0]["status"], nullptr);

  const Json hits = h.ok("vault_search", {{"query", "FIND"}});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].dump(), R"({"path":"dir/a.md","rel":"dir/a.md","title":"Alpha","line":5,"preview":"Find me here","count":1})");

  EXPECT_EQ(h.ok("vault_delete", {{"rel", "dir/a.md"}}), nullptr);
  EXPECT_EQ(h.ok("vault_list"), Json::array());

  EXPECT_EQ(h.ok("vault_lock"), nullptr);
  EXPECT_EQ(h.ok("vault_status"), false);
  EXPECT_EQ(h.error("vault_list"), "vault is locked");
  // Locking with nothing unlocked succeeds too, so callers need not ask first.
  EXPECT_EQ(h.ok("vault_lock"), nullptr);

  EXPECT_EQ(h.error("vault_recover", {{"root", f.root()}, {"code", "nope"}}), "wrong passphrase or recovery code");
  // A recovered vault is left open, and that is why the passphrase can be changed next without an
  // unlock. The unlock after it proves that the new passphrase opens the vault.
  EXPECT_EQ(h.ok("vault_recover", {{"root", f.root()}, {"code", code}}), nullptr);
  EXPECT_EQ(h.ok("vault_rotate", {{"newPassphrase", "pw2"}}), nullptr);
  EXPECT_EQ(h.ok("vault_unlock", {{"root", f.root()}, {"passphrase", "pw2"}}), nullptr);
}

TEST(VaultCommands, FailedUnlockKeepsTheVaultHeld) {
  Folder a, b;
  testing::CommandHarness h;
  // The order matters: b is created first, so that a is the vault held when the failing unlocks
  // begin.
  h.ok("vault_create", {{"root", b.root()}, {"passphrase", "b"}});
  h.ok("vault_create", {{"root", a.root()}, {"passphrase", "a"}});
  h.ok("vault_save", {{"rel", "in-a.md"}, {"content", "a"}});
  EXPECT_EQ(h.error("vault_unlock", {{"root", b.root()}, {"passphrase", "wrong"}}), "wrong passphrase or recovery code");
  EXPECT_EQ(h.error("vault_unlock", {{"root", a.root() + "/nothing"}, {"passphrase", "a"}}), "no encrypted vault at this location");
  EXPECT_EQ(rels(h.ok("vault_list")), std::vector<std::string>{"in-a.md"});
}

TEST(VaultCommands, AutoUnlockNeverAnswersForAnotherFolder) {
  Folder a, b, c;
  testing::CommandHarness h;
  auto& store = memory_credential_store();
  // Each create replaces the held vault, so vault_remember stores the key of the folder just made.
  for (const Folder* f : {&a, &b}) {
    h.ok("vault_create", {{"root", f->root()}, {"passphrase", "pw"}});
    h.ok("vault_save", {{"rel", f == &a ? "in-a.md" : "in-b.md"}, {"content", "x"}});
    EXPECT_EQ(h.ok("vault_remember"), nullptr);
  }
  h.ok("vault_create", {{"root", c.root()}, {"passphrase", "pw"}});  // not remembered
  // With nothing held, the next auto unlock has to use the stored key.
  h.ok("vault_lock");
  EXPECT_EQ(h.ok("vault_auto_unlock", {{"root", a.root()}}), true);
  EXPECT_EQ(rels(h.ok("vault_list")), std::vector<std::string>{"in-a.md"});

  // The same folder again: answered from the held vault, the store is not asked.
  store.fail_next_read = vault::CredentialFailure{vault::CredentialFailure::Kind::Failure, "must not be read"};
  EXPECT_EQ(h.ok("vault_auto_unlock", {{"root", a.root()}}), true);
  // The armed failure was not used up, so it must be cleared or the next folder's read would hit
  // it.
  store.fail_next_read.reset();

  EXPECT_EQ(h.ok("vault_auto_unlock", {{"root", b.root()}}), true);
  EXPECT_EQ(rels(h.ok("vault_list")), std::vector<std::string>{"in-b.md"}) << "the other folder's vault is not kept";

  // With no stored key the answer is false, and the vault of b is dropped as well. Otherwise the
  // save below would put a note meant for c into b.
  EXPECT_EQ(h.ok("vault_auto_unlock", {{"root", c.root()}}), false);
  EXPECT_EQ(h.ok("vault_status"), false);
  EXPECT_EQ(h.error("vault_save", {{"rel", "x.md"}, {"content", "x"}}), "vault is locked");

  // Nothing is held at this point, so the store is read. A store that cannot be reached is an
  // error, unlike a key that is not there, which gives false.
  store.fail_next_read = vault::CredentialFailure{vault::CredentialFailure::Kind::NoAccess, "no session bus"};
  EXPECT_EQ(h.error("vault_auto_unlock", {{"root", a.root()}}),
            "keychain error: Couldn't access platform secure storage: no session bus");

  h.ok("vault_auto_unlock", {{"root", b.root()}});
  EXPECT_EQ(h.ok("vault_forget", {{"root", b.root()}}), nullptr);
  EXPECT_EQ(h.ok("vault_status"), true) << "forgetting leaves the unlocked vault unlocked";
  h.ok("vault_lock");
  // Once the vault is locked, the forgotten key shows: nothing is left to unlock with. Forgetting
  // a second time still succeeds.
  EXPECT_EQ(h.ok("vault_auto_unlock", {{"root", b.root()}}), false);
  EXPECT_EQ(h.ok("vault_forget", {{"root", b.root()}}), nullptr);
}

TEST(VaultCommands, AssetDataUriLimit) {
  Folder f;
  testing::CommandHarness h;
  h.ok("vault_create", {{"root", f.root()}, {"passphrase", "pw"}});
  {
    // The lock is held only inside this block. The commands below take the same lock and would
    // wait on it if it were still held.
    auto held = h.state().vault.lock();
    const vault::VaultHandle& v = ***held;
    ASSERT_TRUE(vault::write_asset(v, "pics/assets/img.PNG", "\x89PNG"));
    ASSERT_TRUE(vault::write_asset(v, "pics/assets/.png", "\x89PNG"));
    ASSERT_TRUE(vault::write_asset(v, "pics.d/assets/README", "\x89PNG"));
    ASSERT_TRUE(vault::write_asset(v, "at-limit.bin", std::string(kDataUriLimit, 'a')));
    ASSERT_TRUE(vault::write_asset(v, "over-limit.bin", std::string(kDataUriLimit + 1, 'a')));
  }
  // The four bytes 89 50 4E 47 make one full base64 group, "iVBO", and one left-over byte, "Rw==".
  EXPECT_EQ(h.ok("vault_asset_data_uri", {{"rel", "pics/assets/img.PNG"}}), "data:image/png;base64,iVBORw==");
  // The type is read after the last dot, so a name that is only an extension still has one.
  EXPECT_EQ(h.ok("vault_asset_data_uri", {{"rel", "pics/assets/.png"}}), "data:image/png;base64,iVBORw==");
  // The dot in the folder name "pics.d" must not be read as the start of an extension.
  EXPECT_EQ(h.ok("vault_asset_data_uri", {{"rel", "pics.d/assets/README"}}), "data:application/octet-stream;base64,iVBORw==");
  const Json at = h.ok("vault_asset_data_uri", {{"rel", "at-limit.bin"}});
  // Base64 turns 3 bytes into 4 characters. 26,214,400 is 3 times 8,738,133 plus 1, so the last
  // byte needs a padded group of its own, the final 4. That term holds only while the limit is not
  // a multiple of 3.
  EXPECT_EQ(at.get<std::string>().size(), std::string("data:application/octet-stream;base64,").size() + kDataUriLimit / 3 * 4 + 4);
  // The limit itself is allowed and one byte more is refused, with both sizes in the message.
  EXPECT_EQ(h.error("vault_asset_data_uri", {{"rel", "over-limit.bin"}}),
            "asset too large to inline: 26,214,401 bytes, more than the limit of 26,214,400 bytes");
  EXPECT_EQ(h.error("vault_asset_data_uri", {{"rel", "missing.png"}}), "note not found in vault");
}

TEST(VaultCommands, MimeTypes) {
  // Extensions match in any letter case. An unknown one, none at all, or one that is not valid
  // UTF-8 gives the general binary type.
  const std::pair<std::optional<std::string_view>, const char*> cases[] = {
      {"PNG", "image/png"}, {"jpeg", "image/jpeg"}, {"JPG", "image/jpeg"}, {"svg", "image/svg+xml"},
      {"txt", "application/octet-stream"}, {std::nullopt, "application/octet-stream"},
      {"\xFFpng", "application/octet-stream"},
  };
  for (auto [ext, mime] : cases) EXPECT_EQ(data_uri(ext, ""), std::string("data:") + mime + ";base64,") << ext.value_or("(none)");
}

TEST(VaultCommands, MigrateReply) {
  Folder f;
  testing::CommandHarness h;
  // Builds an old-format vault by hand. The passphrase and salt give pass_key, which seals the
  // random dek for the manifest, and dek in turn seals the note. A note in this format is the
  // legacy prefix followed by the base64 of the sealed bytes.
  vault::Key32 dek;
  vault::fill_random(dek.mutable_span());
  const vault::Bytes salt(16, 9);
  const vault::Key32 pass_key = vault::derive_key_pbkdf2(vault::as_bytes("pw"), salt, vault::kLegacyPbkdf2Iterations);
  auto v1 = [](const vault::Key32& k, std::string_view text) {
    return std::string(vault::kLegacyPrefix) + vault::base64_encode(vault::seal(k, vault::as_bytes(text)).value());
  };
  const std::string manifest = Json{{"passSalt", vault::base64_encode(salt)}, {"wrappedByPass", v1(pass_key, vault::as_text(dek.span()))}}.dump();
  ASSERT_TRUE(vault::write_atomic(vault::legacy_manifest_path(f.root()), manifest));
  ASSERT_TRUE(vault::write_atomic(f.root() + "/old.md", v1(dek, "old text")));
  // This note lacks the prefix, so it is counted under plaintextLeft and not as migrated.
  ASSERT_TRUE(vault::write_atomic(f.root() + "/plain.md", "plain"));
  EXPECT_EQ(h.ok("vault_legacy_present", {{"root", f.root()}}), true);

  const Json reply = h.ok("vault_migrate", {{"root", f.root()}, {"passphrase", "pw"}});
  // The first 47 characters end right after "recoveryCode":, and the code that follows is random.
  EXPECT_EQ(reply.dump().substr(0, 47), R"({"migrated":1,"plaintextLeft":1,"recoveryCode":)");
  // No unlock comes before this, so migration must leave the new vault open.
  EXPECT_EQ(h.ok("vault_load", {{"rel", "old.md"}}), "old text");
  EXPECT_EQ(h.ok("vault_legacy_present", {{"root", f.root()}}), false);
}

TEST(VaultCommands, PoisonedLock) {
  Folder f;
  testing::CommandHarness h;
  h.ok("vault_create", {{"root", f.root()}, {"passphrase", "pw"}});
  // A vault is open when the lock is poisoned, yet status must say false and locking must still
  // succeed. Commands that need the vault report the poisoning.
  h.state().vault.poison_for_test();
  EXPECT_EQ(h.ok("vault_status"), false);
  EXPECT_EQ(h.ok("vault_lock"), nullptr);
  for (const char* cmd : {"vault_list", "vault_remember"}) EXPECT_EQ(h.error(cmd), kVaultPoisoned) << cmd;
  EXPECT_EQ(h.error("vault_load", {{"rel", "a.md"}}), kVaultPoisoned);
  EXPECT_EQ(h.error("vault_auto_unlock", {{"root", f.root()}}), kVaultPoisoned);
  EXPECT_EQ(h.error("vault_unlock", {{"root", f.root()}, {"passphrase", "pw"}}), kVaultPoisoned);
  EXPECT_EQ(h.error("vault_unlock", {{"root", f.root()}, {"passphrase", "wrong"}}), "wrong passphrase or recovery code")
      << "the key derivation runs before the lock is taken";
  // These two work from the root alone and still answer with the lock poisoned.
  EXPECT_EQ(h.ok("vault_exists", {{"root", f.root()}}), true);
  EXPECT_EQ(h.ok("vault_forget", {{"root", f.root()}}), nullptr);
}

}  // namespace
}  // namespace quorin::desktop
