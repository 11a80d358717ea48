// A folder that came from someone else: planted links, FIFOs and device files, names at the length
// limit, NUL characters in paths. Every command must end in a clear answer and leave the user's
// files as they were.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "commands/bind_all.hpp"
#include "commands/files.hpp"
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

// One run of quorin-ipc: the reply to one request, and the most memory the process held by then.
struct MeasuredReply {
  Json reply;
  long peak_kib = 0;
};

long peak_kib_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

MeasuredReply run_measured(const Json& request) {
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    for (const int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    ::execl(QUORIN_IPC_TOOL, QUORIN_IPC_TOOL, "--credential-store=memory", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  const std::string line = request.dump() + "\n";
  EXPECT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  std::string reply;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') reply += c;
  // Still running, waiting for the next request: its high-water mark covers the whole command.
  MeasuredReply measured{Json::parse(reply.empty() ? "null" : reply), peak_kib_of(pid)};
  ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return measured;
}

// A note far larger than any real one, as a cloned repository or a mistaken export leaves behind:
// mostly a hole, so it costs no disk, with text at both ends. The folder commands read it a buffer
// at a time and still see all of it; the commands that hand a whole file to the page refuse it
// before reading.
TEST(GiantNote, FolderCommandsReadItInBoundedMemoryAndWholeFileReadersRefuseIt) {
  TempFolder f;
  const std::uint64_t size = 2 * kWholeFileLimit + 1;
  const std::string head = "# Giant\n- [ ] first Quarterly\n";
  const std::string tail = "\n- [x] last quarterly ΣΟΦΊΑ [[other]] #tagend\n";
  f.write("giant.md", head);
  ASSERT_EQ(::truncate(f.path("giant.md").c_str(), static_cast<off_t>(size - tail.size())), 0);
  std::ofstream(f.path("giant.md"), std::ios::binary | std::ios::app) << tail;
  ASSERT_EQ(fs::file_size(f.path("giant.md")), size);
  f.write("other.md", "x");
  const std::string last_line = "- [x] last quarterly ΣΟΦΊΑ [[other]] #tagend";
  const std::string too_large = "file too large to open: 134,217,729 bytes, more than the limit of 67,108,864 bytes";

  const struct {
    const char* what;
    Json request;
    Json expected;  // the value, or for a refusal the error text
  } cases[] = {
      {"list_vault", {{"cmd", "list_vault"}, {"args", {{"root", f.root()}}}}, nullptr},
      {"search_vault, first line in the first buffer",
       {{"cmd", "search_vault"}, {"args", {{"root", f.root()}, {"query", "quarterly"}}}},
       Json::array({{{"path", f.path("giant.md")}, {"rel", "giant.md"}, {"title", "Giant"}, {"line", 2},
                     {"preview", "- [ ] first Quarterly"}, {"count", 2}}})},
      {"search_vault, first line at the end",
       {{"cmd", "search_vault"}, {"args", {{"root", f.root()}, {"query", "LAST quarterly"}}}},
       Json::array({{{"path", f.path("giant.md")}, {"rel", "giant.md"}, {"title", "Giant"}, {"line", 4},
                     {"preview", last_line}, {"count", 1}}})},
      {"search_vault, a needle lowered by context",
       {{"cmd", "search_vault"}, {"args", {{"root", f.root()}, {"query", "σοφία"}}}},
       Json::array({{{"path", f.path("giant.md")}, {"rel", "giant.md"}, {"title", "Giant"}, {"line", 4},
                     {"preview", last_line}, {"count", 1}}})},
      {"get_vault_graph", {{"cmd", "get_vault_graph"}, {"args", {{"root", f.root()}}}}, nullptr},
      {"load_document", {{"cmd", "load_document"}, {"args", {{"path", f.path("giant.md")}}}}, too_large},
      {"read_file_bytes", {{"cmd", "read_file_bytes"}, {"args", {{"path", f.path("giant.md")}}}}, too_large},
      {"asset_data_uri", {{"cmd", "asset_data_uri"}, {"args", {{"baseDir", f.root()}, {"rel", "giant.md"}}}},
       "asset too large to inline: 134,217,729 bytes, more than the limit of 26,214,400 bytes"},
  };
  for (const auto& c : cases) {
    const MeasuredReply r = run_measured(c.request);
    const std::string cmd = c.request["cmd"];
    if (cmd == "list_vault") {
      ASSERT_EQ(r.reply["value"].size(), 2u) << r.reply.dump();
      const Json& giant = r.reply["value"][0];
      EXPECT_EQ(giant["title"], "Giant");
      EXPECT_EQ(giant["excerpt"], "[ ] first Quarterly");
      EXPECT_EQ(giant["tasksTotal"], 2);
      EXPECT_EQ(giant["tasksDone"], 1);
    } else if (cmd == "get_vault_graph") {
      EXPECT_EQ(r.reply["value"]["links"].size(), 2u) << r.reply.dump();
      for (const Json& l : r.reply["value"]["links"]) EXPECT_EQ(l["source"], "giant");
      EXPECT_EQ(r.reply["value"]["links"][0]["target"], "other");
      EXPECT_EQ(r.reply["value"]["links"][1]["target"], "#tagend");
    } else if (r.reply["ok"] == true) {
      EXPECT_EQ(r.reply["value"], c.expected) << c.what;
    } else {
      EXPECT_EQ(r.reply["error"], c.expected) << c.what;
    }
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_GT(r.peak_kib, 0) << c.what;
    EXPECT_LT(r.peak_kib, 64 * 1024) << c.what << ": the process held " << r.peak_kib << " KiB";
#endif
  }
}

}  // namespace
}  // namespace quorin::desktop::testing
