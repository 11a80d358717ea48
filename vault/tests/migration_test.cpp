/*
 * Builds folders in the older layout, where sealed notes lie as text envelopes among plain files,
 * and checks that migration turns them into a working vault. A legacy manifest holds the data key,
 * wrapped under a PBKDF2 key from the passphrase. migrate_legacy_vault opens it, moves the
 * envelopes into the new storage and returns a handle with a recovery code. Failure tests compare
 * the folder before and after. Two tests read fixtures sealed by other programs, so that our
 * sealing code is not only checked against itself.
 */
#include "quorin/vault/migration.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quorin/vault/listing.hpp"
#include "quorin/vault/manifest.hpp"
#include "quorin/vault/storage.hpp"
#include "test_support.hpp"

using namespace quorin::vault;
using namespace quorin::vault::testing;

namespace {

// A legacy envelope is the prefix followed by base64 text. No associated data is passed, so unlike
// a vault container it is not tied to a file name.
std::string seal_v1(const Key32& key, std::string_view plaintext) {
  return std::string(kLegacyPrefix) + base64_encode(seal(key, as_bytes(plaintext)).value());
}

// An older-layout folder sealed by our own code.
struct LegacyFolder {
  TempDir dir;
  std::string root = dir.root();
  // Kept in the open so that tests can seal further notes under the folder's own key.
  Key32 dek;

  // Writes the legacy manifest with a random data key. The wrapped key uses the same prefixed
  // envelope as the notes, and "other" stands for members the reader has to tolerate.
  explicit LegacyFolder(std::string_view passphrase) {
    fill_random(dek.mutable_span());
    Bytes salt(16);
    fill_random(salt);
    const Key32 pass_key = derive_key_pbkdf2(as_bytes(passphrase), salt, kLegacyPbkdf2Iterations);
    const std::string wrapped = std::string(kLegacyPrefix) + base64_encode(seal(pass_key, dek.span()).value());
    spit(legacy_manifest_path(root),
         nlohmann::json{{"passSalt", base64_encode(salt)}, {"wrappedByPass", wrapped}, {"other", 1}}.dump());
  }
  // The trailer follows the envelope as plain text, like a line ending added by an editor.
  void legacy(const std::string& rel, std::string_view text, std::string_view trailer = "") {
    spit(dir / rel, seal_v1(dek, text) + std::string(trailer));
  }
  void plain(const std::string& rel, std::string_view text) { spit(dir / rel, text); }
};

std::vector<std::string> vault_rels(const VaultHandle& handle) {
  std::vector<std::string> out;
  auto entries = list_vault_notes(handle);
  for (const VaultListEntry& e : entries.value()) out.push_back(e.rel);
  return out;
}

TEST(Migration, MovesLegacyNotesAndLeavesTheRest) {
  LegacyFolder f("old pass");
  f.legacy("a.md", "# A\nalpha");
  f.legacy("sub/b.md", "bravo", "\r\n");
  f.plain("p1.md", "# plain");
  // An envelope counts only when the prefix is at the very start of the file. One leading space
  // makes this a plain note, which stays where it is.
  f.plain("p2.markdown", " " + seal_v1(f.dek, "white space first: plain"));
  // Skipped folder names are matched with case, so "Dist" is walked while "dist" is not. The
  // extension is matched without regard to case.
  f.plain("Dist/p3.MD", "walked");
  f.legacy("c.txt", "not a note file");
  // All of these are sealed under the right key, so they would raise the migrated count if the
  // walk reached them.
  for (const char* skipped : {".git/x.md", "node_modules/y.md", "dist/z.md", ".hidden.md"}) f.legacy(skipped, "skipped");
  // Records what must survive: everything except the two notes that move and the .quorin folder,
  // which gains the new vault.
  const auto untouched = [&] {
    auto all = snapshot(f.dir.path);
    std::erase_if(all, [](const auto& kv) { return kv.first == "a.md" || kv.first.starts_with("sub") || kv.first.starts_with(".quorin"); });
    return all;
  }();
  EXPECT_TRUE(legacy_vault_present(f.root));

  auto outcome = migrate_legacy_vault(f.root, "old pass");
  ASSERT_TRUE(outcome) << vault_error_text(outcome.error());
  EXPECT_EQ(outcome->migrated, 2u);
  // The three are p1.md, p2.markdown and Dist/p3.MD. c.txt is neither moved nor counted, because
  // its extension is not that of a note.
  EXPECT_EQ(outcome->plaintext_left, 3u);
  EXPECT_FALSE(fs::exists(f.dir / "a.md"));
  EXPECT_FALSE(fs::exists(f.dir / "sub/b.md"));
  auto after = snapshot(f.dir.path);
  // Only the folder entry "sub" is left out here. A leftover sub/b.md would still make the
  // comparison fail.
  std::erase_if(after, [](const auto& kv) { return kv.first == "sub" || kv.first.starts_with(".quorin"); });
  EXPECT_EQ(after, untouched);

  EXPECT_EQ(vault_rels(outcome->handle), (std::vector<std::string>{"a.md", "sub/b.md"}));
  // The line ending after the envelope has not become part of the note.
  EXPECT_EQ(read_note(outcome->handle, "sub/b.md").value(), "bravo");
  EXPECT_TRUE(fs::exists(legacy_manifest_path(f.root)));
  // The legacy manifest stays on disk, but once a new manifest exists the folder no longer counts
  // as a legacy vault.
  EXPECT_FALSE(legacy_vault_present(f.root));
  auto unlocked = unlock_vault(f.root, "old pass");
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(read_note(*unlocked, "a.md").value(), "# A\nalpha");
  EXPECT_TRUE(recover_vault(f.root, outcome->recovery_code));
  EXPECT_EQ(vault_error_text(migrate_legacy_vault(f.root, "old pass").error()), "an encrypted vault already exists here");
}

// The cases share one folder and run in order, so what one adds is there for the next. Each must
// fail before the first write, because a half-migrated folder would match neither layout.
TEST(Migration, FailuresBeforeAnyWriteLeaveTheFolderAsItWas) {
  LegacyFolder f("pass");
  f.legacy("a.md", "alpha");
  f.plain("p.md", "plain");
  struct Case {
    const char* name;
    void (*arrange)(LegacyFolder&);
    std::string passphrase;
    std::string text;
  } cases[] = {
      {"wrong passphrase", [](LegacyFolder&) {}, "Pass", "wrong passphrase or recovery code"},
      {"note sealed under another key",
       [](LegacyFolder& l) {
         Key32 other;
         fill_random(other.mutable_span());
         spit(l.dir / "z.md", seal_v1(other, "foreign"));
       },
       "pass", "wrong passphrase or recovery code"},
      {"two notes on one vault path",
       [](LegacyFolder& l) {
         // Removes the foreign note of the previous case, which would otherwise cause the failure
         // here.
         fs::remove(l.dir / "z.md");
         // Here the backslash is part of a file name. Vault paths use slashes, so "x\y.md" becomes
         // "x/y.md" and collides with the second note.
         l.legacy("x\\y.md", "one");
         l.legacy("x/y.md", "two");
       },
       "pass", "two notes map to the same vault path: x/y.md"},
  };
  for (const Case& c : cases) {
    c.arrange(f);
    const auto before = snapshot(f.dir.path);
    auto r = migrate_legacy_vault(f.root, c.passphrase);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(vault_error_text(r.error()), c.text) << c.name;
    EXPECT_EQ(snapshot(f.dir.path), before) << c.name;
    EXPECT_FALSE(vault_present(f.root)) << c.name;
  }
}

TEST(Migration, PresenceAndMissingManifests) {
  TempDir dir;
  EXPECT_FALSE(legacy_vault_present(dir.root()));
  EXPECT_EQ(vault_error_text(migrate_legacy_vault(dir.root(), "pw").error()), "no encrypted vault at this location");
  spit(legacy_manifest_path(dir.root()), R"({"passSalt":"","passSalt":""})");
  EXPECT_EQ(vault_error_text(migrate_legacy_vault(dir.root(), "pw").error()), "json error: duplicate field `passSalt`");
  // An empty object is enough, as only the file's presence counts. The legacy manifest still has
  // its duplicate field, yet the error below is about the existing vault, so that check comes
  // first.
  spit(manifest_path(dir.root()), "{}");
  EXPECT_FALSE(legacy_vault_present(dir.root()));
  EXPECT_EQ(vault_error_text(migrate_legacy_vault(dir.root(), "pw").error()), "an encrypted vault already exists here");
}

TEST(Migration, ShortLegacyDataKey) {
  LegacyFolder f("pw");
  Bytes salt(16, 1);
  const Key32 pass_key = derive_key_pbkdf2(as_bytes("pw"), salt, kLegacyPbkdf2Iterations);
  // Replaces the folder's manifest with one that opens with the right passphrase but yields 16
  // bytes where a key needs 32.
  spit(legacy_manifest_path(f.root), nlohmann::json{{"passSalt", base64_encode(salt)}, {"wrappedByPass", seal_v1(pass_key, "16 bytes only!!!")}}.dump());
  EXPECT_EQ(vault_error_text(migrate_legacy_vault(f.root, "pw").error()), "corrupt vault data: legacy DEK length");
}

// White space is allowed after the envelope and between prefix and base64. An unknown prefix is
// reported as a wrong secret, while a character outside base64 is a malformed envelope.
TEST(LegacyEnvelope, PrefixAndDamage) {
  Key32 key;
  fill_random(key.mutable_span());
  const std::string env = seal_v1(key, "text");
  EXPECT_EQ(as_text(open_legacy_envelope(key, env + "\n").value()), "text");
  // The first 14 characters are the prefix, so substr(14) leaves the bare base64 text.
  EXPECT_EQ(as_text(open_legacy_envelope(key, std::string(kLegacyPrefix) + "  " + env.substr(14)).value()), "text");
  EXPECT_EQ(open_legacy_envelope(key, "QUORIN-ENC:v3n:" + env.substr(14)).error().kind, VaultErrorKind::WrongSecret);
  EXPECT_EQ(vault_error_text(open_legacy_envelope(key, env + "-").error()), "malformed ciphertext envelope");
}

// Sealed by Web Crypto in Node (fixtures/make_legacy_fixture.mjs): the same bytes the page writes.
TEST(Migration, OpensWhatWebCryptoSealed) {
  const auto fixture = nlohmann::json::parse(slurp(QUORIN_VAULT_FIXTURES "/legacy_webcrypto.json"));
  const std::string passphrase = fixture["passphrase"];

  // This key has a salt of its own and is not part of the manifest, but derivation and envelope
  // are the same as for notes.
  const Bytes ai_salt = base64_decode(fixture["aiKey"]["salt"].get<std::string>()).value();
  const Key32 ai_key = derive_key_pbkdf2(as_bytes(passphrase), ai_salt, kLegacyPbkdf2Iterations);
  EXPECT_EQ(as_text(open_legacy_envelope(ai_key, fixture["aiKey"]["envelope"].get<std::string>()).value()),
            fixture["aiKey"]["plaintext"].get<std::string>());

  TempDir dir;
  spit(legacy_manifest_path(dir.root()), fixture["manifest"].dump());
  for (const auto& note : fixture["notes"]) spit(dir / note["rel"].get<std::string>(), note["envelope"].get<std::string>());
  auto outcome = migrate_legacy_vault(dir.root(), passphrase);
  ASSERT_TRUE(outcome) << vault_error_text(outcome.error());
  // Equal counts show that no fixture note was skipped or taken for plain text.
  EXPECT_EQ(outcome->migrated, fixture["notes"].size());
  for (const auto& note : fixture["notes"])
    EXPECT_EQ(read_note(outcome->handle, note["rel"].get<std::string>()).value(), note["plaintext"].get<std::string>());
}

// Written by the page's own key store code (fixtures/make_page_keys_fixture.mjs): one salt, two envelopes.
TEST(Migration, OpensTheKeysThePageWrites) {
  const auto fixture = nlohmann::json::parse(slurp(QUORIN_VAULT_FIXTURES "/page_keys.json"));
  const std::string passphrase = fixture["passphrase"];
  const Bytes salt = base64_decode(fixture["store"]["salt"].get<std::string>()).value();
  ASSERT_EQ(salt.size(), 16U);
  const Key32 key = derive_key_pbkdf2(as_bytes(passphrase), salt, kLegacyPbkdf2Iterations);
  // Both envelopes open with the one key derived above. Looking them up by id makes a swapped pair
  // fail.
  for (const auto& [id, plaintext] : fixture["plaintext"].items()) {
    const auto opened = open_legacy_envelope(key, fixture["store"]["keys"][id].get<std::string>());
    ASSERT_TRUE(opened) << id;
    EXPECT_EQ(as_text(*opened), plaintext.get<std::string>()) << id;
  }
}

}  // namespace
