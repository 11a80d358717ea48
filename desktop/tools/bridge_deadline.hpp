#pragma once
// Ends connections that take too long to deliver a request. The HTTP server only bounds each
// single read, so a peer that trickles a byte now and then would hold a worker for ever; here every
// connection must deliver a whole request within the limit of being accepted, or of its previous
// request's answer, or its reading side is shut and the server lets it go.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace quorin::desktop::bridge {

class ConnectionDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionDeadlines(std::chrono::milliseconds limit, int port);
  ~ConnectionDeadlines();
  ConnectionDeadlines(const ConnectionDeadlines&) = delete;
  ConnectionDeadlines& operator=(const ConnectionDeadlines&) = delete;

  // The server's task queue: runs each accepted connection on one of `threads` workers under its
  // deadline. The server owns what this returns; this object must outlive it.
  httplib::TaskQueue* make_task_queue(std::size_t threads);

  // On a connection's worker, from the request handlers: the request has arrived whole, so its
  // deadline is lifted (an event stream may then run for as long as it likes) ...
  static void request_arrived();
  // ... and, once it is answered, the next request on the connection has the limit again.
  static void request_answered();
  // A refused request's body is never read: the connection ends once the refusal is sent, instead
  // of the server taking the body for the next request's first line.
  static void read_no_more();
  // The socket of the connection this worker serves; -1 outside a connection's worker.
  static int current_socket();

 private:
  struct Connection;
  class Queue;

  std::shared_ptr<Connection> adopt_new_socket();
  void forget(const std::shared_ptr<Connection>& connection);
  void watch();

  const std::chrono::milliseconds limit_;
  const int port_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<unsigned long, std::shared_ptr<Connection>> by_inode_;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace quorin::desktop::bridge
