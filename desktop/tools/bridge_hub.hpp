#pragma once
// The bridge's way back to its pages: one queue per open event stream. Channel messages go to the
// streams of the page that made the call, events to every stream; each stream keeps the order in
// which its messages were sent.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::desktop::bridge {

class EventStream {
 public:
  explicit EventStream(std::string client) : client_(std::move(client)) {}
  const std::string& client() const { return client_; }

  void push(std::string message);
  void close();

  // The next message, waiting at most `wait`; nullopt on time-out or once closed (see closed()).
  std::optional<std::string> next(std::chrono::milliseconds wait);
  bool closed() const;

 private:
  std::string client_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

class EventHub {
 public:
  std::shared_ptr<EventStream> subscribe(std::string client);
  void unsubscribe(const std::shared_ptr<EventStream>& stream);

  // To every stream of `client` (every stream when `client` is empty); false when none is open.
  bool send_to(std::string_view client, const std::string& message);
  // To every stream; the number of streams reached.
  std::size_t broadcast(const std::string& message);
  // Ends every stream and refuses new ones.
  void close();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<EventStream>> streams_;
  bool closed_ = false;
};

}  // namespace quorin::desktop::bridge
