/*
 * Checks how notes and assets become sealed files and come back, along with the audit log and the
 * small text helpers beneath them. A note's path gives a token, which names the file and is also
 * sealed in as associated data, so a container opens only under its own name. Reads and writes
 * that succeed add a line to the audit log. The damage tests put bytes straight at the token's
 * path and then call read_note, so they see the errors a caller would get.
 */
#include "quorin/vault/storage.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "quorin/vault/manifest.hpp"
#include "test_support.hpp"

using namespace quorin::vault;
using namespace quorin::vault::testing;

namespace {

VaultHandle random_handle(const std::string& root) {
  Key32 key;
  fill_random(key.mutable_span());
  return make_vault_handle(root, std::move(key));
}

// Builds the text inside a container: a four-byte big-endian name length, then the rest.
// payload(5, "abcd") starts with 00 00 00 05 and so claims one byte more than follows.
std::string payload(std::uint32_t name_len, std::string_view rest) {
  std::string p;
  for (int shift = 24; shift >= 0; shift -= 8) p += static_cast<char>(name_len >> shift);
  return p.append(rest);
}

class Storage : public ::testing::Test {
 protected:
  TempDir dir;
  // Needs dir to be initialized first, so the order of these two members matters.
  VaultHandle vault = random_handle(dir.root());

  // Returns the logged actions in order, each followed by a space, hence the trailing space in the
  // expected strings.
  std::string audit_actions() {
    std::string out;
    for (const std::string& line : lines_of(slurp(audit_log_path(dir.root())))) {
      std::smatch m;
      if (std::regex_search(line, m, std::regex(R"re("action":"([^"]*)")re"))) out += m[1].str() + " ";
    }
    return out;
  }
};

// A path is used exactly as spelled. A backslash, another case or a trailing space gives another
// token and so another file.
TEST_F(Storage, EverySpellingHasItsOwnFile) {
  ASSERT_TRUE(write_note(vault, "a/b.md", "first"));
  ASSERT_TRUE(write_note(vault, "a/b.md", "second"));
  EXPECT_EQ(read_note(vault, "a/b.md").value(), "second");
  for (const char* other : {"a\\b.md", "A/b.md", "a/b.md "}) {
    auto r = read_note(vault, other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(vault_error_text(r.error()), "note not found in vault");
  }
  const FileRef ref = note_file_path(vault, "a/b.md");
  EXPECT_TRUE(std::regex_match(ref.token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(ref.path, dir / (".quorin/vault/" + ref.token + ".enc"));
  std::size_t files = 0;
  // Counts one file after two saves: the second save replaced the first and left no temporary file
  // behind.
  for (const auto& e : fs::directory_iterator(dir / ".quorin/vault")) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  // The three failed reads above leave no entry.
  EXPECT_EQ(audit_actions(), "save save open ");
  // The audit log names the file by its token, never by its path.
  const std::string log = slurp(audit_log_path(dir.root()));
  EXPECT_NE(log.find("\"token\":\"" + ref.token + "\"}\n"), std::string::npos);
  EXPECT_EQ(log.find("b.md"), std::string::npos);
  EXPECT_TRUE(log.ends_with("}\n"));
}

TEST_F(Storage, ContainerLayout) {
  ASSERT_TRUE(write_note(vault, "notes/x.md", ""));
  const FileRef ref = note_file_path(vault, "notes/x.md");
  const std::string file = slurp(ref.path);
  // An empty note still takes 8 bytes of magic, 4 of name length and 28 that sealing adds, 40 in
  // all, plus its name.
  EXPECT_EQ(file.size(), 40u + std::string("notes/x.md").size());
  EXPECT_TRUE(file.starts_with("QORNVLT1"));
  auto opened = open_container(vault.data_key, ref.token, file);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->name, "notes/x.md");
  EXPECT_EQ(opened->content, "");
  EXPECT_EQ(read_note(vault, "notes/x.md").value(), "");
  struct stat st {};
  ASSERT_EQ(::stat(ref.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir / (".quorin/vault/" + ref.token + ".quorin-tmp")));
}

TEST_F(Storage, DamagedContainers) {
  ASSERT_TRUE(write_note(vault, "a.md", "text a"));
  ASSERT_TRUE(write_note(vault, "b.md", "text b"));
  const FileRef a = note_file_path(vault, "a.md"), b = note_file_path(vault, "b.md");
  const std::string b_file = slurp(b.path);
  const VaultHandle other = random_handle(dir.root());
  const std::string foreign = seal_container(other.data_key, a.token, "a.md", "x").value();
  // Seals with the right key and token, so decryption succeeds and the error must come from
  // parsing the payload.
  auto sealed_payload = [&](std::string p) {
    return std::string("QORNVLT1") + std::string(as_text(seal(vault.data_key, as_bytes(p), as_bytes(a.token)).value()));
  };
  // The cases go inward: magic, envelope, decryption, payload. "abc" is too short for the length
  // field, and a name of 4 bytes in a payload of 4 is valid with empty content, marked here by an
  // empty message.
  const std::pair<std::string, std::string> cases[] = {
      {"QORNVLT", "corrupt vault data: bad magic"},
      {"QORNVLT2" + b_file.substr(8), "corrupt vault data: bad magic"},
      {"QORNVLT1" + std::string(11, 'x'), "malformed ciphertext envelope"},
      {b_file, "decryption failed (wrong key or corrupt data)"},   // another note's file copied over
      {foreign, "decryption failed (wrong key or corrupt data)"},  // sealed by another vault
      {sealed_payload("abc"), "corrupt vault data: short payload"},
      {sealed_payload(payload(5, "abcd")), "corrupt vault data: bad rel length"},
      {sealed_payload(payload(4, "abcd")), ""},
  };
  for (const auto& [bytes, text] : cases) {
    // Overwrites the stored file of a.md, so each case replaces the damage of the one before.
    spit(a.path, bytes);
    auto r = read_note(vault, "a.md");
    if (text.empty()) {
      EXPECT_TRUE(r) << "a name filling the whole payload";
    } else {
      ASSERT_FALSE(r) << text;
      EXPECT_EQ(vault_error_text(r.error()), text);
    }
  }
}

TEST_F(Storage, InvalidUtf8ReadsAsReplacement) {
  const FileRef ref = note_file_path(vault, "x.md");
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one.
  // The bad byte comes back as U+FFFD, in the text and in the stored name alike.
  spit(ref.path, seal_container(vault.data_key, ref.token, "x\xFF.md", "a\xFF" "b").value());
  EXPECT_EQ(read_note(vault, "x.md").value(), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(read_vault_file(vault, ref.path, ref.token).value().name, "x\xEF\xBF\xBD.md");
}

TEST_F(Storage, Assets) {
  EXPECT_FALSE(asset_present(vault, "img.png"));
  EXPECT_EQ(vault_error_text(read_asset(vault, "img.png").error()), "note not found in vault");
  // The length is given because the data contains a zero byte. Unlike note text, an asset comes
  // back unchanged, its FF byte included.
  const std::string bytes("\x89PNG\0\xFF", 6);
  ASSERT_TRUE(write_asset(vault, "img.png", bytes));
  EXPECT_TRUE(asset_present(vault, "img.png"));
  EXPECT_EQ(read_asset(vault, "img.png").value(), bytes);
  const FileRef ref = asset_file_path(vault, "img.png");
  EXPECT_EQ(ref.path, dir / (".quorin/vault/assets/" + ref.token + ".enc"));
  // The same name gives different tokens for a note and an asset, so a file of one kind cannot be
  // opened as the other.
  EXPECT_NE(ref.token, note_file_path(vault, "img.png").token);
  EXPECT_FALSE(read_note(vault, "img.png")) << "assets and notes do not share names";
  EXPECT_EQ(audit_actions(), "save-asset open-asset ");
}

TEST_F(Storage, DamagedAuditLogKeepsItsBytesAndDoesNotBlock) {
  const std::string damaged = "\xFF\xFE not a log line\n";
  spit(audit_log_path(dir.root()), damaged);
  ASSERT_TRUE(write_note(vault, "a.md", "x"));
  ASSERT_TRUE(read_note(vault, "a.md"));
  const std::string log = slurp(audit_log_path(dir.root()));
  EXPECT_TRUE(log.starts_with(damaged));
  // The damaged line plus one each for the save and the open: new entries are appended without
  // parsing what is already there.
  EXPECT_EQ(lines_of(log).size(), 3u);
}

TEST_F(Storage, FailuresAreIoErrors) {
  fs::create_directories(dir / ".quorin");
  // A plain file in the folder's place makes the write fail with ENOTDIR, which is error 20 on
  // Linux.
  spit(dir / ".quorin/vault", "a file where the notes folder belongs");
  auto r = write_note(vault, "a.md", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(vault_error_text(r.error()), "io error: Not a directory (os error 20)");
}

TEST(StorageText, JsonQuote) {
  EXPECT_EQ(json_quote("plain"), "\"plain\"");
  EXPECT_EQ(json_quote("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_quote("\t\n\r\x1b\x01"), "\"\\t\\n\\r\\u001b\\u0001\"");
  EXPECT_EQ(json_quote("\x7F\xC3\xA9"), "\"\x7F\xC3\xA9\"");
}

// Only the last extension of the last path component is replaced. The dot in "/r.d" belongs to a
// folder, and the leading dot of ".hidden" starts a name, so in both cases the suffix is appended.
// The result stays in the same folder, which a rename over the target needs.
TEST(StorageText, TempSibling) {
  EXPECT_EQ(temp_sibling("/r/.quorin/vault.json"), "/r/.quorin/vault.quorin-tmp");
  EXPECT_EQ(temp_sibling("/r/.quorin/audit.jsonl"), "/r/.quorin/audit.quorin-tmp");
  EXPECT_EQ(temp_sibling("/r/.quorin/vault/abc.enc"), "/r/.quorin/vault/abc.quorin-tmp");
  EXPECT_EQ(temp_sibling("/r.d/README"), "/r.d/README.quorin-tmp");
  EXPECT_EQ(temp_sibling("/r/.hidden"), "/r/.hidden.quorin-tmp");
}

// Whole seconds have no decimal point, and fractions use only the digits needed: 0.1 stays "0.1".
TEST(StorageText, Seconds) {
  EXPECT_EQ(format_json_seconds(1700000000.0), "1700000000");
  EXPECT_EQ(format_json_seconds(1700000000.25), "1700000000.25");
  EXPECT_EQ(format_json_seconds(0.1), "0.1");
  EXPECT_GT(unix_seconds_now(), 1.6e9);
}

}  // namespace
