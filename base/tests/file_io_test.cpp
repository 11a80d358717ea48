#include "quorin/base/file_io.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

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

std::string slurp(const std::string& path) { return read_file(path).value_or("(unreadable)"); }

// Writes to this descriptor accept no bytes, as a stalled device can; every other write is the
// system's own.
int g_stalled_fd = -1;
}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t n) {
  using Write = ssize_t (*)(int, const void*, size_t);
  static const auto real = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
  return fd == g_stalled_fd ? 0 : real(fd, data, n);
}

namespace {
// A bound socket at path; the descriptor stays open for the test's length.
int bind_socket_at(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}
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

TEST(FileIo, SpecialFilesAreRefusedWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  const int sock = bind_socket_at(dir / "sock");
  const struct {
    const char* name;
    std::string_view error;
  } cases[] = {
      {"fifo", kNotRegularFileText},  // no writer: a blocking open would wait for one forever
      {"zero", kNotRegularFileText},  // endless: an unbounded read would take all memory
      {"folder", "Is a directory (os error 21)"},
      {"sock", "No such device or address (os error 6)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_file(dir / c.name).error(), c.error) << c.name;
    EXPECT_EQ(read_text_file(dir / c.name).error(), c.error) << c.name;
  }
  ::close(sock);
}

TEST(FileIo, ReadStopsAtTheSizeMeasuredAtOpen) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "a", dir / "a.tmp", "0123456789"));
  auto file = open_regular_file(dir / "a");
  ASSERT_TRUE(file);
  {
    std::FILE* grow = std::fopen((dir / "a").c_str(), "a");
    std::fputs("grown since", grow);
    std::fclose(grow);
  }
  EXPECT_EQ(read_opened(*file).value(), "0123456789");
  EXPECT_EQ(read_opened(*file, 4).value(), "0123");
}

// Whatever lies at the temporary name is replaced, never followed or written through.
TEST(FileIo, PlantedTemporaryNamesAreReplacedNotFollowed) {
  const struct {
    const char* kind;
    std::function<void(const std::string& tmp, const std::string& outside)> plant;
  } cases[] = {
      {"link to an outside file", [](const std::string& tmp, const std::string& outside) { fs::create_symlink(outside, tmp); }},
      {"link to a missing file", [](const std::string& tmp, const std::string& outside) { fs::create_symlink(outside + ".new", tmp); }},
      {"regular file", [](const std::string& tmp, const std::string&) { ASSERT_TRUE(write_file_atomic(tmp, tmp + "~", "stale")); }},
      {"FIFO", [](const std::string& tmp, const std::string&) { ASSERT_EQ(::mkfifo(tmp.c_str(), 0644), 0); }},
  };
  for (const auto& c : cases) {
    TempDir dir, elsewhere;
    const std::string target = dir / "a.md", tmp = dir / "a.md.tmp", outside = elsewhere / "victim";
    ASSERT_TRUE(write_file_atomic(outside, outside + ".tmp", "outside"));
    ASSERT_TRUE(write_file_atomic(target, dir / "first.tmp", "old"));
    c.plant(tmp, outside);
    ASSERT_TRUE(write_file_atomic(target, tmp, "new")) << c.kind;
    EXPECT_EQ(slurp(target), "new") << c.kind;
    EXPECT_FALSE(fs::is_symlink(target)) << c.kind;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << c.kind;
    EXPECT_EQ(slurp(outside), "outside") << c.kind;
    EXPECT_FALSE(fs::exists(outside + ".new")) << c.kind;
  }
  TempDir dir;
  fs::create_directory(dir / "a.tmp");
  EXPECT_EQ(write_file_atomic(dir / "a", dir / "a.tmp", "x").error(), "Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST(FileIo, AWriteThatAcceptsNothingFailsAndLeavesTheTargetAlone) {
  TempDir dir;
  const std::string target = dir / "a.md";
  ASSERT_TRUE(write_file_atomic(target, dir / "a.tmp", "kept"));
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  g_stalled_fd = pipe_fds[1];
  EXPECT_EQ(write_all(pipe_fds[1], "x").error(), kWriteZeroText);
  // The temporary file's descriptor is the lowest free one, which the pipe's ends were taking.
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  g_stalled_fd = pipe_fds[0];
  EXPECT_EQ(write_file_atomic(target, dir / "a.tmp", "lost").error(), kWriteZeroText);
  g_stalled_fd = -1;
  EXPECT_EQ(slurp(target), "kept");
  EXPECT_FALSE(fs::exists(dir / "a.tmp"));
}

TEST(FileIo, AReplacementKeepsTheTargetsMode) {
  TempDir dir;
  const std::string target = dir / "private.md";
  ASSERT_TRUE(write_file_atomic(target, dir / "p.tmp", "a"));
  for (const mode_t mode : {0600, 0640, 0755}) {
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomic(target, dir / "p.tmp", "b"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
}

TEST(FileIo, ANameAtTheLimitIsWrittenThroughAShorterTemporaryName) {
  TempDir dir;
  const std::string name(252, 'n');
  const std::string target = dir / (name + ".md");
  for (const char* text : {"first", "second"}) {
    ASSERT_TRUE(write_file_atomic(target, dir / (name + ".quorin.tmp"), text));
    EXPECT_EQ(slurp(target), text);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
  // A target whose own name is too long is refused as the system refuses it.
  EXPECT_EQ(write_file_atomic(dir / std::string(256, 't'), dir / "t.tmp", "x").error(), "File name too long (os error 36)");
}
