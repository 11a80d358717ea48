// bench_search_exec IPC NEEDLE DIR: becomes quorin-ipc (the program at IPC) with one search_vault
// request of NEEDLE over DIR waiting on its standard input, so a timer that starts programs sees
// the whole quorin-ipc process, start included, as it sees rg. The request is written to memory
// before the exec: nothing but one exec comes in front of quorin-ipc.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_search_exec QUORIN_IPC NEEDLE DIR\n");
    return 2;
  }
  const std::string request = "{\"cmd\":\"search_vault\",\"args\":{\"root\":" + json_text(argv[3]) +
                              ",\"query\":" + json_text(argv[2]) + "}}\n";
  const int fd = ::memfd_create("request", 0);
  if (fd < 0 || ::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0 || ::dup2(fd, STDIN_FILENO) < 0) {
    std::perror("bench_search_exec");
    return 1;
  }
  ::close(fd);
  ::execl(argv[1], argv[1], "--credential-store=memory", static_cast<char*>(nullptr));
  std::perror(argv[1]);
  return 127;
}
