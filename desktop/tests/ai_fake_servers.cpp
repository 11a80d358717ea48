#include "ai_fake_servers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <httplib.h>

namespace quorin::desktop::ai::testing {

namespace {

std::string local_url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back with
// getsockname(). The socket already listens on return, so a client can connect before accept() is
// first called. The caller owns the descriptor; `port` is set only on success.
int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Returns 0 when the header is absent. The name is sought in lower case because header names
// ignore case, and with the preceding line break so that a longer name such as X-Content-Length
// does not match. The 17 skipped characters are the line break, the name and its colon; stoul then
// skips blanks and stops at the next line break.
std::size_t content_length(std::string_view head) {
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(lower.substr(at + 17));
}

// Reads one request (head and a Content-Length body); empty when the peer closed early.
std::string read_request(int fd) {
  std::string data;
  char buf[4096];
  std::size_t head_end = std::string::npos;
  while (true) {
    // The end of the head is searched for only until it is found. With a head of 50 bytes and
    // Content-Length 10, the request is whole at 50 + 4 + 10 = 64 bytes.
    if (head_end == std::string::npos) head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos && data.size() >= head_end + 4 + content_length(data.substr(0, head_end))) {
      return data;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return {};
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

FakeProvider::FakeProvider() : server_(std::make_unique<httplib::Server>()) {
  // The patterns below send GET and POST requests on every path here, so routes can still be added
  // while the server runs. Requests without a route are counted too, and the first route added for
  // a path wins. The handler runs with mutex_ held, so it must not add routes to the same
  // provider.
  const auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    ++requests_;
    std::lock_guard lock(mutex_);
    for (const auto& [path, handler] : routes_) {
      if (path == req.path) return handler(req, res);
    }
    res.status = 404;
  };
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  // Binding before the thread starts means port_ is known when the constructor returns. The loop
  // that follows waits until the server is running, so an immediate destructor has a running
  // server to stop.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::yield();
}

FakeProvider::~FakeProvider() {
  // stop() makes listen_after_bind() return; without it the join would wait forever.
  server_->stop();
  thread_.join();
}

void FakeProvider::route(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_.emplace_back(std::move(path), std::move(handler));
}

void FakeProvider::reply(std::string path, int status, std::string body, std::string content_type) {
  route(std::move(path), [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, content_type);
  });
}

void FakeProvider::stream(std::string path, std::vector<std::string> chunks) {
  route(std::move(path), [chunks](const httplib::Request&, httplib::Response& res) {
    // The provider runs while the body is being written, after the handler has returned, so it
    // keeps its own copy of the chunks. It writes them all in one call, ignoring the offset, and
    // done() ends the body.
    res.set_chunked_content_provider("text/event-stream", [chunks](std::size_t, httplib::DataSink& sink) {
      for (const std::string& chunk : chunks) sink.write(chunk.data(), chunk.size());
      sink.done();
      return true;
    });
  });
}

std::string FakeProvider::url() const { return local_url(port_); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return; a SIGPIPE would end the test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

RawResponder::RawResponder() : RawResponder(ok_response("{}")) {}

RawResponder::RawResponder(std::string response)
    : RawResponder([response](int fd, const std::string&) { write_all(fd, response); }) {}

// The script and the listening socket must be in place before the thread starts, because serve()
// uses both at once.
RawResponder::RawResponder(Script script) : script_(std::move(script)) {
  listen_fd_ = listen_on_loopback(port_);
  thread_ = std::thread([this] { serve(); });
}

// The descriptor is closed only after the join, so its number cannot be reused while serve() may
// still call accept on it.
RawResponder::~RawResponder() {
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept()
  thread_.join();
  ::close(listen_fd_);
}

std::string RawResponder::ok_response(std::string_view body, std::string_view content_type) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(content_type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Handles one connection at a time and one request on each, so a slow script delays the next
// client. A peer that closes early is recorded as an empty request, and the script still runs for
// it.
void RawResponder::serve() {
  while (true) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::string request = read_request(fd);
    {
      // Recorded before the script answers, so a client that has its response will find its
      // request in requests(). The lock is released before the script runs, which may take long.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    script_(fd, request);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

std::string RawResponder::url() const { return local_url(port_); }

std::vector<std::string> RawResponder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

SilentServer::SilentServer() {
  listen_fd_ = listen_on_loopback(port_);
  thread_ = std::thread([this] {
    // Accepted descriptors are kept and never read or written, so a client sees an open connection
    // with no answer. The loop ends when accept fails after the shutdown.
    for (int fd; (fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) held_.push_back(fd);
  });
}

SilentServer::~SilentServer() {
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept()
  thread_.join();
  ::close(listen_fd_);
  // Closing these is what finally fails the stalled clients. No lock is needed, as the accepting
  // thread has been joined.
  for (const int fd : held_) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

std::string SilentServer::url() const { return local_url(port_); }

std::string refused_url() {
  int port = 0;
  const int fd = listen_on_loopback(port);
  ::close(fd);  // the port is now free and nothing accepts on it
  return local_url(port);
}

// The Ollama and OpenAI entries are bases to which a path is added, the Claude entry is the full
// address, and the Gemini entry ends in a slash because the model name follows it.
Endpoints endpoints_at(const std::string& url) {
  return Endpoints{url, url + "/v1", url + "/v1/messages", url + "/v1beta/models/"};
}

// Writes the size in hexadecimal, so 26 bytes begin with "1a". Empty data gives "0" and two line
// breaks, which is the chunk that ends a body. The buffer holds 16 digits, the line break and the
// terminator.
std::string http_chunk(std::string_view data) {
  char size[20];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

}  // namespace quorin::desktop::ai::testing
