#include "quorin/base/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "quorin/base/os_error.hpp"

using namespace quorin::base;
namespace fs = std::filesystem;

namespace {
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "quorin-base-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};
}  // namespace

TEST(OsError, Text) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(21), "Is a directory (os error 21)");
}

TEST(FileIo, ReadErrors) {
  TempDir dir;
  EXPECT_EQ(read_file(dir / "missing").error(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir.path.string()).error(), "Is a directory (os error 21)");
  ASSERT_TRUE(write_file_atomic(dir / "bad", dir / "bad.tmp", "\xFF\xFE"));
  EXPECT_EQ(read_text_file(dir / "bad").error(), kInvalidUtf8Text);
  EXPECT_EQ(read_file(dir / "bad").value(), "\xFF\xFE");
  EXPECT_EQ(read_file(std::string("a\0b", 3)).error(), kNulInPathText);
}

TEST(FileIo, AtomicWriteReplacesAndCleansUp) {
  TempDir dir;
  const std::string target = dir / "note.md", tmp = dir / "note.quorin.tmp";
  ASSERT_TRUE(write_file_atomic(target, tmp, "first"));
  ASSERT_TRUE(write_file_atomic(target, tmp, "second, longer"));
  EXPECT_EQ(read_file(target).value(), "second, longer");
  EXPECT_FALSE(fs::exists(tmp));

  // A rename onto a folder fails: the temporary file is removed and the folder left alone.
  fs::create_directory(dir / "folder");
  auto failed = write_file_atomic(dir / "folder", tmp, "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(tmp));

  EXPECT_EQ(write_file_atomic(dir / "no/such/a.md", dir / "no/such/a.tmp", "x").error(),
            "No such file or directory (os error 2)");
  ASSERT_TRUE(write_file_atomic(dir / "made/deep/a.md", dir / "made/deep/a.tmp", "x", {.create_parent_dirs = true}));
  EXPECT_EQ(read_file(dir / "made/deep/a.md").value(), "x");
}

TEST(FileIo, ModeAndParentPath) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "secret", dir / "secret.tmp", "k", {.mode = 0600, .sync_directory = true}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(parent_path("a/b/c.md"), "a/b");
  EXPECT_EQ(parent_path("/c.md"), "/");
  EXPECT_EQ(parent_path("c.md"), "");
}
