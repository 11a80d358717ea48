#pragma once
// Local stand-ins for AI providers, on 127.0.0.1 with a port the system picks.
//
// FakeProvider: an HTTP server whose routes the test sets up, for replies, streams and redirects.
// SilentServer: accepts and stays silent, for calls that stall.
// RawResponder: a bare socket server that records every request byte for byte and answers with
// whatever bytes the test scripts, for wire-exact checks and broken responses.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ai/provider_request.hpp"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorin::desktop::ai::testing {

class FakeProvider {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  FakeProvider();
  ~FakeProvider();

  // Routes are matched on the path (without the query) for any method.
  void route(std::string path, Handler handler);
  void reply(std::string path, int status, std::string body, std::string content_type = "application/json");
  // A 200 answer sent with chunked transfer encoding, one chunk per element.
  void stream(std::string path, std::vector<std::string> chunks);

  std::string url() const;  // "http://127.0.0.1:PORT"
  int requests() const { return requests_.load(); }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::vector<std::pair<std::string, Handler>> routes_;
};

// Writes `bytes` to a connected socket; false when the peer is gone.
bool write_all(int fd, std::string_view bytes);

class RawResponder {
 public:
  // Answers one connection after its request has been read whole.
  using Script = std::function<void(int fd, const std::string& request)>;

  // Answers every request with `response` (by default 200 with "{}") and closes the connection.
  RawResponder();
  explicit RawResponder(std::string response);
  explicit RawResponder(Script script);
  ~RawResponder();

  static std::string ok_response(std::string_view body, std::string_view content_type = "application/json");

  std::string url() const;  // "http://127.0.0.1:PORT"
  int port() const { return port_; }
  std::vector<std::string> requests() const;

 private:
  void serve();

  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A server that accepts every connection and never answers; its end closes them all.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::string url() const;  // "http://127.0.0.1:PORT"

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::vector<int> held_;  // touched by the accepting thread only, until it is joined
};

// An address on 127.0.0.1 where nothing listens.
std::string refused_url();

// Every provider address under one local server.
Endpoints endpoints_at(const std::string& url);

// One chunk of a chunked HTTP body.
std::string http_chunk(std::string_view data);

}  // namespace quorin::desktop::ai::testing
