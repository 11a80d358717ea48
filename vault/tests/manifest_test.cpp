/*
 * Tests the vault manifest from its JSON text up to the keys it protects. The first tests need no
 * disk: they fix the exact bytes written, what the reader accepts, and the form of recovery codes.
 * The lifecycle tests create a vault in a temporary folder and open it by passphrase or recovery
 * code, comparing keys in hex, since both secrets unwrap the same data key. Damage and rotation
 * are tested by rewriting the manifest on disk and unlocking again.
 */
#include "quorin/vault/manifest.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "quorin/vault/storage.hpp"
#include "test_support.hpp"

using namespace quorin::vault;
using namespace quorin::vault::testing;

namespace {

// Version, kdf name and Argon2 costs keep their defaults, which GoldenBytes below pins as 3,
// "argon2id" and 19456/2/1.
Manifest sample_manifest() {
  Manifest m;
  m.pass_salt = "cGFzc3NhbHQxMjM0NTY3OA==";
  m.rec_salt = "cmVjc2FsdDEyMzQ1Njc4OQ==";
  m.wrapped_by_pass = "d3JhcHBlZC1ieS1wYXNz";
  m.wrapped_by_recovery = "d3JhcHBlZC1ieS1yZWNvdmVyeQ==";
  return m;
}

// Compares byte for byte, so member order, the two-space indent and the absence of a final newline
// are all part of the format.
TEST(ManifestWriter, GoldenBytes) {
  EXPECT_EQ(serialize_manifest(sample_manifest()),
            "{\n"
            "  \"v\": 3,\n"
            "  \"kdf\": \"argon2id\",\n"
            "  \"argon\": {\n"
            "    \"mCost\": 19456,\n"
            "    \"tCost\": 2,\n"
            "    \"pCost\": 1\n"
            "  },\n"
            "  \"passSalt\": \"cGFzc3NhbHQxMjM0NTY3OA==\",\n"
            "  \"recSalt\": \"cmVjc2FsdDEyMzQ1Njc4OQ==\",\n"
            "  \"wrappedByPass\": \"d3JhcHBlZC1ieS1wYXNz\",\n"
            "  \"wrappedByRecovery\": \"d3JhcHBlZC1ieS1yZWNvdmVyeQ==\"\n"
            "}");
}

// Replaces the first occurrence in a copy. If `from` is absent the failure is recorded and replace
// then throws std::out_of_range, so a case cannot go on with unedited text.
std::string with(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The reader checks form, not meaning: the compact case has kdf "scrypt", v 7 and empty salts and
// still parses. Unknown members are ignored, but a repeated one is refused instead of letting the
// last win. Costs must be written as plain integers within 32 bits, so 4294967295 passes, while
// 4294967296, "1.0" and "1e3" do not.
TEST(ManifestReader, AcceptsAndRefuses) {
  const std::string good = serialize_manifest(sample_manifest());
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  } cases[] = {
      {"as written", good, true},
      {"members reordered, compact", R"({"kdf":"scrypt","v":7,"passSalt":"","recSalt":"","wrappedByPass":"","wrappedByRecovery":"","argon":{"pCost":1,"tCost":2,"mCost":8}})", true},
      {"unknown member", with(good, "\"v\": 3,", "\"v\": 3, \"extra\": [1, {\"a\": 2}],"), true},
      {"trailing white space", good + " \t\r\n", true},
      {"missing recSalt", with(good, "\"recSalt\": \"cmVjc2FsdDEyMzQ1Njc4OQ==\",", ""), false},
      {"missing argon member", with(good, "\"tCost\": 2,", ""), false},
      {"duplicate member", with(good, "\"v\": 3,", "\"v\": 3, \"v\": 3,"), false},
      {"duplicate argon member", with(good, "\"tCost\": 2,", "\"tCost\": 2, \"tCost\": 2,"), false},
      {"fraction", with(good, "19456", "1.0"), false},
      {"exponent", with(good, "19456", "1e3"), false},
      {"negative", with(good, "19456", "-1"), false},
      {"above u32", with(good, "19456", "4294967296"), false},
      {"u32 max", with(good, "19456", "4294967295"), true},
      {"string number", with(good, "19456", "\"19456\""), false},
      {"trailing text", good + "x", false},
      {"second object", good + "{}", false},
      {"not an object", "[]", false},
  };
  for (const Case& c : cases) {
    auto m = parse_manifest(c.text);
    EXPECT_EQ(m.has_value(), c.ok) << c.name;
    if (!m) {
      // A refusal has the Json kind whatever its cause. Only the text after the prefix tells the
      // cases apart.
      EXPECT_EQ(m.error().kind, VaultErrorKind::Json) << c.name;
      EXPECT_TRUE(vault_error_text(m.error()).starts_with("json error: ")) << c.name;
    }
  }
  EXPECT_EQ(vault_error_text(parse_manifest(with(good, "\"v\": 3,", "\"v\": 3, \"v\": 3,")).error()),
            "json error: duplicate field `v`");
}

// Twenty bytes give 27 base64 characters and one "=". Letters are made upper case, "+", "/" and
// "=" are dropped, and at most 24 characters are kept, in groups of four. Up to three dropped
// characters therefore leave the length unchanged.
TEST(RecoveryCode, ShapeFromRandomBytes) {
  std::array<std::uint8_t, 20> bytes{};
  for (int round = 0; round < 200; ++round) {
    fill_random(bytes);
    const std::string code = make_recovery_code(bytes);
    // Allows fewer or shorter groups, because random bytes can encode to enough "+" or "/" to
    // shorten the code.
    EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z0-9]{1,4}(-[A-Z0-9]{1,4}){0,5}"))) << code;
  }
  // 20 zero bytes encode as 27 "A"s and "=": six full groups.
  EXPECT_EQ(make_recovery_code(std::array<std::uint8_t, 20>{}), "AAAA-AAAA-AAAA-AAAA-AAAA-AAAA");
  // 0xFB 0xEF 0xBE encodes as "++++": those characters are dropped and the code gets shorter.
  std::array<std::uint8_t, 20> plus{};
  for (int i = 0; i < 3; ++i) plus[i] = std::array<std::uint8_t, 3>{0xFB, 0xEF, 0xBE}[i];
  // 27 characters less 4 leave 23: five full groups and one of three.
  EXPECT_EQ(make_recovery_code(plus), "AAAA-AAAA-AAAA-AAAA-AAAA-AAA");
  plus[3] = 0xFB; plus[4] = 0xEF; plus[5] = 0xBE;
  // Six such bytes drop 8 characters. The remaining 19 make four full groups and one of three.
  EXPECT_EQ(make_recovery_code(plus), "AAAA-AAAA-AAAA-AAAA-AAA");
}

// Each test gets a fresh folder. dir must stay declared before root, whose initializer calls it.
class VaultLifecycle : public ::testing::Test {
 protected:
  TempDir dir;
  std::string root = dir.root();
};

TEST_F(VaultLifecycle, CreateUnlockRecoverGiveTheSameKeys) {
  auto created = create_vault(root, "correct horse");
  ASSERT_TRUE(created) << vault_error_text(created.error());
  const std::string& code = created->recovery_code;
  // Usually six groups of four; a few "+" or "/" among the random letters make it shorter.
  EXPECT_TRUE(std::regex_match(code, std::regex("([A-Z0-9]{4}-){0,5}[A-Z0-9]{1,4}"))) << code;

  const std::string data = hex_encode(created->handle.data_key.span());
  const std::string name = hex_encode(created->handle.name_key.span());
  // The name key is HMAC-SHA256 of a fixed label under the data key. It can be derived again at
  // each unlock, so the manifest only has to wrap the data key.
  EXPECT_EQ(name, hex_encode(hmac_sha256(created->handle.data_key.span(), as_bytes(kNameKeyLabel)).span()));

  auto unlocked = unlock_vault(root, "correct horse");
  ASSERT_TRUE(unlocked);
  EXPECT_EQ(hex_encode(unlocked->data_key.span()), data);
  EXPECT_EQ(hex_encode(unlocked->name_key.span()), name);
  EXPECT_EQ(unlocked->root, root);

  // The recovery code is accepted in either case.
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& spelling : {code, lower}) {
    auto recovered = recover_vault(root, spelling);
    ASSERT_TRUE(recovered) << spelling;
    EXPECT_EQ(hex_encode(recovered->data_key.span()), data);
  }
  // Dashes and spaces do count: leaving out the dashes or adding a trailing space gives a
  // different secret.
  std::string no_dashes = code;
  std::erase(no_dashes, '-');
  for (const std::string& wrong : {no_dashes, code + " ", std::string("wrong")}) {
    auto r = recover_vault(root, wrong);
    ASSERT_FALSE(r) << wrong;
    EXPECT_EQ(vault_error_text(r.error()), "wrong passphrase or recovery code");
  }
  // Unlike the recovery code, the passphrase is case-sensitive. The message does not say which of
  // the two secrets was wrong.
  EXPECT_EQ(vault_error_text(unlock_vault(root, "Correct horse").error()), "wrong passphrase or recovery code");

  const std::vector<std::string> audit = lines_of(slurp(audit_log_path(root)));
  // Guards the two indexed reads below. The lines stand in the order of the calls: creation first,
  // then the first unlock.
  ASSERT_GE(audit.size(), 2u);
  // The token is "-" because the action concerns the vault as a whole and no single file.
  EXPECT_TRUE(std::regex_match(audit[0], std::regex(R"(\{"ts":[0-9]+(\.[0-9]+)?,"action":"vault-create","token":"-"\})"))) << audit[0];
  EXPECT_TRUE(audit[1].find("\"action\":\"vault-unlock\",\"token\":\"-\"}") != std::string::npos) << audit[1];
}

TEST_F(VaultLifecycle, FilesAndModes) {
  ASSERT_TRUE(create_vault(root, ""));
  const std::string text = slurp(manifest_path(root));
  EXPECT_TRUE(text.ends_with("\n}"));
  auto m = read_manifest(root);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->argon, (ArgonParams{19456, 2, 1}));
  // 16 bytes encode as 24 base64 characters. The wrapped keys below are 32 key bytes plus 28 that
  // sealing adds, 60 bytes in all, which encode as 80 characters.
  EXPECT_EQ(m->pass_salt.size(), 24u);
  EXPECT_EQ(m->wrapped_by_pass.size(), 80u);
  EXPECT_EQ(m->wrapped_by_recovery.size(), 80u);
  struct stat st {};
  ASSERT_EQ(::stat(quorin_dir(root).c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. Folders are open to their owner
  // only (0700), files likewise (0600).
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(notes_dir(root).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(manifest_path(root).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(audit_log_path(root).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // This is the temporary sibling of vault.json. It must not remain once the manifest is in place.
  EXPECT_FALSE(fs::exists(dir / ".quorin/vault.quorin-tmp"));
  EXPECT_TRUE(unlock_vault(root, "")) << "an empty passphrase is accepted";
}

TEST_F(VaultLifecycle, CreateRefusesAnExistingVault) {
  // Whether a vault exists is decided by the file being there, not by its content. Even an
  // unreadable manifest must not be overwritten.
  spit(manifest_path(root), "not even json");
  const auto before = snapshot(dir.path);
  auto r = create_vault(root, "pw");
  ASSERT_FALSE(r);
  EXPECT_EQ(vault_error_text(r.error()), "an encrypted vault already exists here");
  // Equal snapshots show that the refusal came before anything was written.
  EXPECT_EQ(snapshot(dir.path), before);
}

TEST_F(VaultLifecycle, UnlockWithoutVault) {
  EXPECT_FALSE(vault_present(root));
  EXPECT_EQ(vault_error_text(unlock_vault(root, "pw").error()), "no encrypted vault at this location");
}

TEST_F(VaultLifecycle, DamagedManifests) {
  auto created = create_vault(root, "pw");
  ASSERT_TRUE(created);
  const Manifest good = read_manifest(root).value();

  // A wrapped key that opens but holds 16 bytes instead of 32.
  const Key32 pass_key = derive_wrapping_key(good.argon, "pw", good.pass_salt).value();
  // Sealed with the right key and the same associated data as a real wrapped key, so it opens and
  // only the length check can refuse it.
  const std::string short_dek = base64_encode(seal(pass_key, Bytes(16, 1), as_bytes(kKeyWrapAd)).value());

  // The edits are plain function pointers, so their lambdas cannot capture. short_dek is passed to
  // each of them, though only the last one uses it. Memory cost is in KiB, which makes (1 << 20) +
  // 1 just over 1 GiB. With 17 lanes Argon2 needs at least 8 * 17 = 136 KiB, so the 1024 set there
  // leaves the lane count as the only reason to refuse.
  struct Case {
    const char* name;
    void (*edit)(Manifest&, const std::string&);
    std::string text;
  } cases[] = {
      {"salt outside base64", [](Manifest& m, const std::string&) { m.pass_salt = "ab-c"; }, "malformed ciphertext envelope"},
      {"tCost 0", [](Manifest& m, const std::string&) { m.argon.t_cost = 0; }, "key derivation failed"},
      // Costs above the ceiling are refused before any work, however long they would take.
      {"mCost of 4 TiB", [](Manifest& m, const std::string&) { m.argon.m_cost = 0xFFFFFFFF; }, "key derivation failed"},
      {"mCost just above 1 GiB", [](Manifest& m, const std::string&) { m.argon.m_cost = (1u << 20) + 1; }, "key derivation failed"},
      {"tCost 33", [](Manifest& m, const std::string&) { m.argon.t_cost = 33; }, "key derivation failed"},
      {"tCost 2^32-1", [](Manifest& m, const std::string&) { m.argon.t_cost = 0xFFFFFFFF; }, "key derivation failed"},
      {"pCost 17", [](Manifest& m, const std::string&) { m.argon.p_cost = 17; m.argon.m_cost = 1024; }, "key derivation failed"},
      {"wrapped key of 5 bytes", [](Manifest& m, const std::string&) { m.wrapped_by_pass = base64_encode(Bytes(5)); },
       "wrong passphrase or recovery code"},
      {"wrapped key not base64", [](Manifest& m, const std::string&) { m.wrapped_by_pass = "!!"; },
       "malformed ciphertext envelope"},
      {"wrapped key of 16 bytes", [](Manifest& m, const std::string& s) { m.wrapped_by_pass = s; },
       "corrupt vault data: DEK length"},
  };
  for (const Case& c : cases) {
    // Starts from the intact manifest each time, so damage from one case does not carry over to
    // the next.
    Manifest m = good;
    c.edit(m, short_dek);
    ASSERT_TRUE(write_manifest(root, m));
    auto r = unlock_vault(root, "pw");
    ASSERT_FALSE(r) << c.name;
    // The text tells the stages apart: bad base64 is a malformed envelope, 5 decoded bytes count
    // as a wrong secret, and a key that opens with the wrong length is corrupt data.
    EXPECT_EQ(vault_error_text(r.error()), c.text) << c.name;
  }
  ASSERT_TRUE(write_manifest(root, good));
  // "recSaltX" is ignored as an unknown member, which leaves recSalt missing. The whole manifest
  // must parse first, even though unlocking by passphrase does not need that salt.
  spit(manifest_path(root), with(serialize_manifest(good), "\"recSalt\"", "\"recSaltX\""));
  auto r = unlock_vault(root, "pw");
  ASSERT_FALSE(r);
  EXPECT_EQ(vault_error_text(r.error()), "json error: missing field `recSalt`");
}

TEST_F(VaultLifecycle, RotateKeepsRecoveryAndParameters) {
  auto created = create_vault(root, "old");
  ASSERT_TRUE(created);
  // Smaller parameters than the defaults, and an unknown member that a rewrite drops.
  Manifest m = read_manifest(root).value();
  // Changing the costs changes both wrapping keys, so both copies of the data key must be wrapped
  // again below. Otherwise neither secret would open this manifest.
  m.argon = {64, 1, 1};
  m.wrapped_by_pass = wrap_data_key(derive_wrapping_key(m.argon, "old", m.pass_salt).value(), created->handle.data_key).value();
  m.wrapped_by_recovery =
      wrap_data_key(derive_wrapping_key(m.argon, created->recovery_code, m.rec_salt).value(), created->handle.data_key).value();
  spit(manifest_path(root), with(serialize_manifest(m), "\"v\": 3,", "\"v\": 3, \"extra\": true,"));
  const std::string rec_salt = m.rec_salt;

  // Takes the handle of an open vault and not the old passphrase, because the handle already holds
  // the data key to wrap again.
  ASSERT_TRUE(rotate_passphrase(created->handle, "new"));
  EXPECT_EQ(vault_error_text(unlock_vault(root, "old").error()), "wrong passphrase or recovery code");
  auto unlocked = unlock_vault(root, "new");
  ASSERT_TRUE(unlocked);
  // The data key stays the same, so notes already sealed remain readable without being rewritten.
  EXPECT_EQ(hex_encode(unlocked->data_key.span()), hex_encode(created->handle.data_key.span()));
  EXPECT_TRUE(recover_vault(root, created->recovery_code));
  const Manifest after = read_manifest(root).value();
  // The costs are taken over from the manifest and not reset to 19456/2/1. The recovery side
  // depends on this: its copy of the key is still wrapped under the old costs and salt.
  EXPECT_EQ(after.argon, (ArgonParams{64, 1, 1}));
  EXPECT_EQ(after.rec_salt, rec_salt);
  // The new passphrase gets a new salt. The recovery salt above stays as it was, or the old code
  // would stop working.
  EXPECT_NE(after.pass_salt, m.pass_salt);
  EXPECT_EQ(slurp(manifest_path(root)).find("extra"), std::string::npos);
  EXPECT_NE(slurp(audit_log_path(root)).find("\"action\":\"passphrase-rotate\""), std::string::npos);
}

}  // namespace
