// A folder that came from someone else: planted links, FIFOs and device files, names at the length
// limit, NUL characters in paths. Every command must end in a clear answer and leave the user's
// files as they were.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "commands/bind_all.hpp"
#include "vault_command_harness.hpp"

namespace quorin::desktop::testing {
namespace {

namespace fs = std::filesystem;
using ipc::Json;

constexpr std::string_view kNotRegular = "not a regular file";

class HostileFolder : public ::testing::Test {
 protected:
  HostileFolder() : h(command_table()) {}

  std::string at(const std::string& name) const { return f.path(name); }
  void fifo(const std::string& name) const { ASSERT_EQ(::mkfifo(at(name).c_str(), 0644), 0); }
  void link(const std::string& name, const std::string& to) const { fs::create_symlink(to, at(name)); }

  TempFolder f;
  TempFolder elsewhere;
  CommandHarness h;
};

// Each writer goes through its own temporary name; whatever is planted there is replaced, never
// written through, and the outside file a link points to stays as it was.
TEST_F(HostileFolder, WritersNeverFollowWhatIsPlantedAtTheirTemporaryName) {
  h.ok("vault_create", {{"root", f.root()}, {"passphrase", "pw"}});
  h.ok("vault_lock");
  f.write("a.md", "old");
  const struct {
    const char* writer;
    std::string target;
    std::string temporary;
    std::function<void()> write;
  } writers[] = {
      {"save_document", "a.md", "a.md.tmp",
       [&] { h.ok("save_document", {{"path", at("a.md")}, {"original", "old"}, {"edits", Json::array({{{"start", 0}, {"end", 3}, {"replacement", "saved"}}})}}); }},
      {"write_file", "a.md", "a.quorin.tmp", [&] { h.ok("write_file", {{"path", at("a.md")}, {"contents", "saved"}}); }},
      {"save_workspace_config", ".quorin/config.json", ".quorin/config.quorin.tmp",
       [&] { h.ok("save_workspace_config", {{"root", f.root()}, {"config", Json::object()}}); }},
      {"vault_unlock (audit log)", ".quorin/audit.jsonl", ".quorin/audit.quorin-tmp",
       [&] { h.ok("vault_unlock", {{"root", f.root()}, {"passphrase", "pw"}}); }},
  };
  const std::string outside = elsewhere.path("victim");
  for (const char* planted : {"link", "file", "fifo"}) {
    for (const auto& w : writers) {
      elsewhere.write("victim", "outside");
      const std::string tmp = at(w.temporary);
      if (planted == std::string_view("link")) fs::create_symlink(outside, tmp);
      if (planted == std::string_view("file")) f.write(w.temporary, "stale");
      if (planted == std::string_view("fifo")) fifo(w.temporary);
      w.write();
      EXPECT_EQ(elsewhere.read("victim"), "outside") << w.writer << " through a planted " << planted;
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at(w.target)))) << w.writer << ", " << planted;
      EXPECT_FALSE(fs::exists(fs::symlink_status(tmp))) << w.writer << ", " << planted;
      h.ok("vault_lock");
    }
  }
  EXPECT_EQ(f.read("a.md"), "saved");
  EXPECT_NE(f.read(".quorin/audit.jsonl").find("unlock"), std::string::npos);
}

// A FIFO would hold every reader until a writer comes, a link to /dev/zero would feed it without
// end, and in the window either freezes the page. Each reader answers at once.
TEST_F(HostileFolder, ReadersRefuseWhatIsNotARegularFile) {
  fifo("p.md");
  link("z.md", "/dev/zero");
  fs::create_directory(at("d.md"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, at("s.md").c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const struct {
    const char* name;
    std::string error;
  } files[] = {
      {"p.md", std::string(kNotRegular)},
      {"z.md", std::string(kNotRegular)},
      {"d.md", "Is a directory (os error 21)"},
      {"s.md", "No such device or address (os error 6)"},
  };
  for (const auto& file : files) {
    const std::string path = at(file.name);
    const Json by_path = {{"path", path}};
    EXPECT_EQ(h.error("load_document", by_path), file.error) << file.name;
    EXPECT_EQ(h.error("read_file_bytes", by_path), file.error) << file.name;
    EXPECT_EQ(h.error("set_note_meta", {{"path", path}, {"tags", Json::array()}, {"pinned", false}}), file.error) << file.name;
    EXPECT_EQ(h.ok("note_is_protected", by_path), false) << file.name;
    EXPECT_EQ(h.error("note_protect", {{"path", path}, {"password", "pw"}}), file.error) << file.name;
    EXPECT_EQ(h.error("note_unlock", {{"path", path}, {"password", "pw"}}), file.error) << file.name;
    EXPECT_EQ(h.error("import_asset", {{"notePath", at("n.md")}, {"srcPath", path}}), file.error) << file.name;
    EXPECT_EQ(h.error("asset_data_uri", {{"baseDir", f.root()}, {"rel", file.name}}), file.error) << file.name;
  }

  // The folder walk leaves such entries out; the one real note is listed, searched and linked.
  f.write("real.md", "# Real\nneedle [[p]]");
  for (const Json& listing : {h.ok("list_vault", {{"root", f.root()}}), h.ok("get_vault_graph", {{"root", f.root()}})["nodes"]}) {
    std::vector<std::string> names;
    for (const Json& e : listing) names.push_back(e.contains("name") ? e["name"].get<std::string>() : e["id"].get<std::string>());
    EXPECT_EQ(names.size(), 1u) << listing.dump();
  }
  EXPECT_EQ(h.ok("search_vault", {{"root", f.root()}, {"query", "needle"}}).size(), 1u);

  // Settings files of the wrong kind read as missing ones: the defaults.
  fs::create_directory(at(".quorin"));
  fifo(".quorin/config.json");
  link(".quorin/keymap.json", "/dev/zero");
  fifo(".quorin/custom.css");
  EXPECT_TRUE(h.ok("load_workspace_config", {{"root", f.root()}})["tagColors"].empty());
  EXPECT_EQ(h.ok("load_keymap", {{"root", f.root()}}), Json::object());
  EXPECT_EQ(h.ok("load_custom_css", {{"root", f.root()}}), "");
  ::close(sock);
}

TEST_F(HostileFolder, SavingKeepsAPrivateNotePrivate) {
  f.write("secret.md", "old");
  ASSERT_EQ(::chmod(at("secret.md").c_str(), 0600), 0);
  h.ok("save_document", {{"path", at("secret.md")}, {"original", "old"}, {"edits", Json::array()}});
  h.ok("set_note_meta", {{"path", at("secret.md")}, {"tags", {"t"}}, {"pinned", false}});
  h.ok("note_protect", {{"path", at("secret.md")}, {"password", "pw"}});
  struct stat st {};
  ASSERT_EQ(::stat(at("secret.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A name of 255 bytes is the most the file system allows; its temporary sibling would be longer.
TEST_F(HostileFolder, ANoteNamedAtTheLengthLimitIsWrittenSavedTaggedAndProtected) {
  const std::string name = std::string(252, 'x') + ".md";
  const std::string path = at(name);
  h.ok("write_file", {{"path", path}, {"contents", "one"}});
  h.ok("save_document", {{"path", path}, {"original", "one"}, {"edits", Json::array({{{"start", 3}, {"end", 3}, {"replacement", " two"}}})}});
  EXPECT_EQ(f.read(name), "one two");
  h.ok("set_note_meta", {{"path", path}, {"tags", {"t"}}, {"pinned", false}});
  const std::string tagged = f.read(name);
  EXPECT_TRUE(tagged.starts_with("---\ntags: [t]\n---\n")) << tagged;
  h.ok("note_protect", {{"path", path}, {"password", "pw"}});
  EXPECT_EQ(h.ok("note_unlock", {{"path", path}, {"password", "pw"}}), tagged);
  EXPECT_EQ(std::distance(fs::directory_iterator(f.dir), fs::directory_iterator()), 1);
}

// The system would cut such a path at the NUL and act on another one.
TEST_F(HostileFolder, APathHoldingANulIsRefusedByEveryCommand) {
  const std::string cut = f.root() + std::string("\0/elsewhere", 11);
  const std::string nul_note = at(std::string("a.md\0.txt", 9));
  const char* by_root[] = {"vault_exists", "vault_legacy_present", "list_vault", "get_vault_graph", "load_workspace_config",
                           "load_keymap", "load_custom_css", "vault_auto_unlock", "vault_forget"};
  for (const char* cmd : by_root) EXPECT_EQ(h.error(cmd, {{"root", cut}}), "path contains a NUL character") << cmd;
  EXPECT_EQ(h.error("search_vault", {{"root", cut}, {"query", "needle"}}), "path contains a NUL character");
  EXPECT_EQ(h.error("vault_create", {{"root", cut}, {"passphrase", "pw"}}), "path contains a NUL character");
  EXPECT_EQ(h.error("vault_unlock", {{"root", cut}, {"passphrase", "pw"}}), "path contains a NUL character");
  EXPECT_EQ(h.error("load_document", {{"path", nul_note}}), "path contains a NUL character");
  EXPECT_EQ(h.error("write_file", {{"path", nul_note}, {"contents", "x"}}), "path contains a NUL character");
  EXPECT_FALSE(fs::exists(at("a.md")));
  EXPECT_FALSE(fs::exists(at(".quorin")));
}

// Costs read from a note someone sent would otherwise hold the window for as long as they ask.
TEST_F(HostileFolder, KeyDerivationCostsAboveTheCeilingAreRefusedAtOnce) {
  f.write("n.md", "text");
  h.ok("note_protect", {{"path", at("n.md")}, {"password", "pw"}});
  const std::string sealed = f.read("n.md");
  const std::string rest = sealed.substr(sealed.find(':', std::string_view("QUORIN-ENC:v3n:").size()));
  for (const char* costs : {"8,4294967295,1", "4294967295,2,1", "1024,2,17"}) {
    f.write("n.md", std::string("QUORIN-ENC:v3n:") + costs + rest);
    EXPECT_EQ(h.error("note_unlock", {{"path", at("n.md")}, {"password", "pw"}}), "key derivation failed") << costs;
  }
}

}  // namespace
}  // namespace quorin::desktop::testing
