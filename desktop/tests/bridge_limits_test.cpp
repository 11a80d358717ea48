// The browser-test bridge as a process, against peers that misbehave: a huge body without the token,
// a body above the cap, JSON nested far deeper than any test sends, and a connection that trickles.
// Each ends in a clear answer or a closed connection, and the bridge keeps serving.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class BridgeProcess {
 public:
  BridgeProcess() {
    std::string tmpl = (fs::temp_directory_path() / "quorin-bridge-limits-XXXXXX").string();
    dist_ = ::mkdtemp(tmpl.data());
    std::ofstream(dist_ / "index.html") << "<!doctype html>";
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string dist = dist_.string();
    const char* argv[] = {QUORIN_BRIDGE, "--dist", dist.c_str(), "--token", "T", "--credential-store=memory", nullptr};
    EXPECT_EQ(posix_spawn(&pid_, QUORIN_BRIDGE, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, std::regex(R"(127\.0\.0\.1:(\d+)/)"))) << line;
    port_ = m.empty() ? 0 : std::stoi(m[1]);
  }
  ~BridgeProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    fs::remove_all(dist_);
  }

  // The bridge's peak resident size in KiB.
  long peak_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
      if (key == "VmHWM:" && status >> value) return value;
    }
    return -1;
  }

  int connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  std::string head(std::string_view path, std::string_view extra) const {
    return std::string("POST ").append(path).append(" HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n")
        .append(extra)
        .append("\r\n");
  }

  // Sends as much of `total` bytes of body as the bridge takes, then the first line of its answer
  // ("" when it closed the connection without one).
  std::string post(std::string_view path, std::string_view headers, std::size_t total, const std::string& body = {}) const {
    const int fd = connect();
    const std::string request = head(path, std::string(headers) + "Content-Length: " + std::to_string(total) + "\r\n");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (!body.empty()) {
      ::send(fd, body.data(), body.size(), MSG_NOSIGNAL);
    } else {
      const std::string chunk(1 << 20, 'a');
      for (std::size_t sent = 0; sent < total; sent += chunk.size()) {
        if (::send(fd, chunk.data(), std::min(chunk.size(), total - sent), MSG_NOSIGNAL) <= 0) break;
      }
    }
    const std::string answer = read_answer(fd);
    ::close(fd);
    return answer.substr(0, answer.find("\r\n"));
  }

  static std::string read_answer(int fd) {
    std::string answer;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) == 1) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
      if (answer.find("\r\n\r\n") != std::string::npos) break;
    }
    return answer;
  }

 private:
  fs::path dist_;
  pid_t pid_ = 0;
  int port_ = 0;
};

const char* const kToken = "X-Quorin-Token: T\r\n";

TEST(BridgeLimits, ABodyWithoutTheTokenIsNeverRead) {
  BridgeProcess bridge;
  const long before = bridge.peak_kib();
  const std::string answer = bridge.post("/__ipc", "", 256u << 20);
  // The refusal may be lost to the reset of the connection; the body's bytes were never taken in.
  EXPECT_TRUE(answer.empty() || answer == "HTTP/1.1 403 Forbidden") << answer;
  EXPECT_LT(bridge.peak_kib() - before, 32 << 10);
  EXPECT_EQ(bridge.post("/__ipc", "", 8, "{\"id\":1}"), "HTTP/1.1 403 Forbidden");
}

TEST(BridgeLimits, BodiesAboveTheCapAndDeepJsonAreRefusedAndTheBridgeServesOn) {
  BridgeProcess bridge;
  EXPECT_EQ(bridge.post("/__ipc", kToken, (64u << 20) + 1), "HTTP/1.1 413 Payload Too Large");
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const char* route : {"/__test/emit", "/__test/dialog"}) {
    EXPECT_EQ(bridge.post(route, kToken, deep.size(), deep), "HTTP/1.1 400 Bad Request") << route;
  }
  const std::string call = R"({"key":"T","id":1,"cmd":"take_pending_open","args":{}})";
  EXPECT_EQ(bridge.post("/__ipc", kToken, call.size(), call), "HTTP/1.1 200 OK");
}

TEST(BridgeLimits, ATricklingConnectionIsEndedAtTheTimeOut) {
  BridgeProcess bridge;
  const int fd = bridge.connect();
  const std::string start = bridge.head("/__ipc", kToken).substr(0, 20);
  ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
  const auto began = Clock::now();
  bool ended = false;
  // A byte every 200 ms keeps each single read well inside the read time-out; the bridge must end
  // the connection anyway (the loop gives up long after the 5 s limit).
  while (!ended && Clock::now() - began < std::chrono::seconds(20)) {
    pollfd p{fd, POLLIN, 0};
    ended = ::poll(&p, 1, 200) == 1 || ::send(fd, "X", 1, MSG_NOSIGNAL) < 0;
  }
  ::close(fd);
  EXPECT_TRUE(ended);
}

}  // namespace
