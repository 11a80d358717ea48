/*
 * Runs the file commands in a scratch folder and checks contents, listings and exact system error
 * texts, along with the rule that names temporary files. Writes must replace a file completely or
 * leave it alone, and a folder in place of the temporary file is used to make one fail. Where
 * overwriting matters, a hard link made before the command keeps the old bytes readable
 * afterwards, to be compared with pattern().
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_call.hpp"

namespace quorin::desktop {
namespace {

using Json = nlohmann::ordered_json;
using testing::CommandCaller;
using testing::ScratchDir;

TEST(TemporaryPath, ReplacesTheFileNamesExtension) {
  // Only the last extension of the file name is replaced, so "a.tar.gz" keeps "a.tar". A leading
  // dot starts a name, not an extension, and the dot in "dir.d" belongs to a folder.
  const std::vector<std::tuple<std::string, std::string_view, std::string>> cases = {
      {"a.md", kTempSuffix, "a.quorin.tmp"},
      {"a.tar.gz", kTempSuffix, "a.tar.quorin.tmp"},
      {"README", kTempSuffix, "README.quorin.tmp"},
      {".gitignore", kTempSuffix, ".gitignore.quorin.tmp"},
      {".a.b", kTempSuffix, ".a.quorin.tmp"},
      {"dir.d/notes", kTempSuffix, "dir.d/notes.quorin.tmp"},
      {"/x/y.txt", kTempSuffix, "/x/y.quorin.tmp"},
      {"a.md", kDocumentTempSuffix, "a.md.tmp"},
      {"a.markdown", kDocumentTempSuffix, "a.md.tmp"},
      {"README", kDocumentTempSuffix, "README.md.tmp"},
  };
  for (const auto& [target, suffix, expected] : cases) EXPECT_EQ(temporary_path(target, suffix), expected) << target;
}

TEST(WriteFile, CreatesFoldersAndReplacesTheWholeFile) {
  CommandCaller c;
  ScratchDir dir;
  ASSERT_TRUE(c.call("write_file", {{"path", dir / "p/q/a.md"}, {"contents", "a long first text"}}).ok);
  // The second text is shorter, so writing over the old bytes without truncating would leave a
  // tail behind.
  ASSERT_TRUE(c.call("write_file", {{"path", dir / "p/q/a.md"}, {"contents", "short"}}).ok);
  EXPECT_EQ(dir.read("p/q/a.md"), "short");
  ASSERT_TRUE(c.call("write_file", {{"path", dir / "empty.md"}, {"contents", ""}}).ok);
  EXPECT_TRUE(dir.exists("empty.md"));
  EXPECT_EQ(dir.read("empty.md"), "");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"empty.md", "p"}));
  // The listing above shows the top level alone, so a temporary file left in p/q needs its own
  // check.
  EXPECT_FALSE(dir.exists("p/q/a.quorin.tmp"));
}

TEST(WriteFile, FailureKeepsTheOldContents) {
  CommandCaller c;
  ScratchDir dir;
  dir.write("a.md", "old");
  std::filesystem::create_directory(dir / "a.quorin.tmp");
  EXPECT_EQ(c.error("write_file", {{"path", dir / "a.md"}, {"contents", "new"}}), "Is a directory (os error 21)");
  EXPECT_EQ(dir.read("a.md"), "old");
  dir.write("file", "");
  EXPECT_EQ(c.error("write_file", {{"path", dir / "file/sub/a.md"}, {"contents", "x"}}), "Not a directory (os error 20)");
  // The length is passed because conversion from the bare literal would stop at the NUL and give
  // the path "a".
  EXPECT_EQ(c.error("write_file", {{"path", std::string("a\0b", 3)}, {"contents", "x"}}), "path contains a NUL character");
}

TEST(WriteFile, CreateNewNeverReplacesAFile) {
  CommandCaller c;
  ScratchDir dir;
  ASSERT_TRUE(c.call("write_file", {{"path", dir / "Varnam.md"}, {"contents", "first"}, {"createNew", true}}).ok);
  EXPECT_EQ(dir.read("Varnam.md"), "first");
  EXPECT_EQ(c.error("write_file", {{"path", dir / "Varnam.md"}, {"contents", "second"}, {"createNew", true}}),
            "File exists (os error 17)");
  EXPECT_EQ(dir.read("Varnam.md"), "first");
  // A dangling link holds the name too; nothing is written through it.
  std::filesystem::create_symlink(dir / "elsewhere.md", dir / "link.md");
  EXPECT_EQ(c.error("write_file", {{"path", dir / "link.md"}, {"contents", "x"}, {"createNew", true}}),
            "File exists (os error 17)");
  EXPECT_FALSE(dir.exists("elsewhere.md"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Varnam.md", "link.md"}));
  // Without the option, or with it false, the file is replaced as before.
  ASSERT_TRUE(c.call("write_file", {{"path", dir / "Varnam.md"}, {"contents", "third"}, {"createNew", false}}).ok);
  EXPECT_EQ(dir.read("Varnam.md"), "third");
}

TEST(BytesCommands, RoundTripAndErrors) {
  CommandCaller c;
  ScratchDir dir;
  ASSERT_TRUE(c.call("write_bytes", {{"path", dir / "new/b.bin"}, {"bytes", {0, 255, 10, 13}}}).ok);
  EXPECT_EQ(c.call("read_file_bytes", {{"path", dir / "new/b.bin"}}).value.dump(), "[0,255,10,13]");
  dir.write("empty", "");
  EXPECT_EQ(c.call("read_file_bytes", {{"path", dir / "empty"}}).value.dump(), "[]");
  EXPECT_EQ(c.error("read_file_bytes", {{"path", dir.path()}}), "Is a directory (os error 21)");
  EXPECT_EQ(c.error("read_file_bytes", {{"path", dir / "missing"}}), "No such file or directory (os error 2)");
}

// The bytes expected after an overwriting pass: byte i is (167 * i + pass) mod 256. With pass 1, i
// = 2 gives 335 - 256 = 79, or 0x4F. The factor is odd, so the sequence repeats after 256 bytes
// and not sooner.
std::string pattern(std::size_t n, unsigned pass) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>((167 * i + pass) % 256));
  return out;
}

TEST(ShredFile, OverwritesInPlaceThenDeletes) {
  CommandCaller c;
  ScratchDir dir;
  // A second hard link keeps the inode readable after the deletion: it shows the last pass
  // landed in the file itself, not in a replacement.
  for (const std::size_t size : {std::size_t{3}, std::size_t{70000}}) {
    dir.write("s.md", std::string(size, 'x'));
    ASSERT_EQ(::link((dir / "s.md").c_str(), (dir / "peek").c_str()), 0);
    ASSERT_TRUE(c.call("shred_file", {{"path", dir / "s.md"}}).ok);
    EXPECT_FALSE(dir.exists("s.md"));
    EXPECT_EQ(dir.read("peek"), pattern(size, 1)) << size;
    // link() fails when the new name exists, so the next size needs it gone.
    std::filesystem::remove(dir / "peek");
  }
  EXPECT_EQ(pattern(3, 1), "\x01\xA8\x4F");
  // This pattern starts with a zero byte, so the string needs an explicit length.
  EXPECT_EQ(pattern(3, 0), std::string("\x00\xA7\x4E", 3));

  dir.write("empty.md", "");
  ASSERT_TRUE(c.call("shred_file", {{"path", dir / "empty.md"}}).ok);
  EXPECT_EQ(c.error("shred_file", {{"path", dir / "missing.md"}}), "No such file or directory (os error 2)");
  EXPECT_TRUE(dir.names().empty());
}

TEST(ShredFile, RemovesALinkWithoutTouchingItsTarget) {
  CommandCaller c;
  ScratchDir dir;
  dir.write("target.md", "keep me");
  ASSERT_EQ(::symlink("target.md", (dir / "link.md").c_str()), 0);
  // Following the link would overwrite the note it points to, so the command must act on the link
  // itself.
  ASSERT_TRUE(c.call("shred_file", {{"path", dir / "link.md"}}).ok);
  EXPECT_FALSE(dir.exists("link.md"));
  EXPECT_EQ(dir.read("target.md"), "keep me");
  EXPECT_EQ(c.error("shred_file", {{"path", dir.path()}}), "Is a directory (os error 21)");
}

TEST(EncryptAtRest, OverwritesTheOldBytesThenStoresTheContents) {
  CommandCaller c;
  ScratchDir dir;
  dir.write("n.md", "secret!");
  ASSERT_EQ(::link((dir / "n.md").c_str(), (dir / "peek").c_str()), 0);
  ASSERT_TRUE(c.call("encrypt_at_rest", {{"path", dir / "n.md"}, {"contents", "stored"}}).ok);
  EXPECT_EQ(dir.read("n.md"), "stored");
  // The old inode holds 7 pattern bytes, the length of "secret!", while the name already reads
  // "stored". The new contents therefore went into a separate file that took over the name, not
  // over the pattern in place.
  EXPECT_EQ(dir.read("peek"), pattern(7, 1));

  // A missing note is simply created, but a missing folder is an error, unlike with write_file.
  ASSERT_TRUE(c.call("encrypt_at_rest", {{"path", dir / "fresh.md"}, {"contents", "new"}}).ok);
  EXPECT_EQ(dir.read("fresh.md"), "new");
  EXPECT_EQ(c.error("encrypt_at_rest", {{"path", dir / "none/x.md"}, {"contents", "x"}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fresh.md", "n.md", "peek"}));
}

}  // namespace
}  // namespace quorin::desktop
