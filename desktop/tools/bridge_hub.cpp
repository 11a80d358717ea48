/*
 * Passes messages from senders to the threads that write them out, through one mutex-guarded queue
 * per stream. send_to and broadcast push while holding the hub's lock, so concurrent sends reach
 * all streams in the same order; a consumer drains its own stream with next. Locks are taken hub
 * first, then stream, and no stream method calls back into the hub.
 */
#include "bridge_hub.hpp"

#include <algorithm>

namespace quorin::desktop::bridge {

void EventStream::push(std::string message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(message));
  }
  ready_.notify_one();
}

void EventStream::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::optional<std::string> EventStream::next(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty(); });
  // Closing wins over queued messages: whatever is still in the queue is not delivered.
  if (closed_ || queue_.empty()) return std::nullopt;
  std::string message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

bool EventStream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<EventStream> EventHub::subscribe(std::string client) {
  auto stream = std::make_shared<EventStream>(std::move(client));
  std::lock_guard lock(mutex_);
  if (closed_) {
    // A late subscriber gets an already closed stream instead of null, so its first next returns
    // without waiting.
    stream->close();
  } else {
    streams_.push_back(stream);
  }
  return stream;
}

void EventHub::unsubscribe(const std::shared_ptr<EventStream>& stream) {
  stream->close();
  std::lock_guard lock(mutex_);
  std::erase(streams_, stream);
}

bool EventHub::send_to(std::string_view client, const std::string& message) {
  std::lock_guard lock(mutex_);
  bool reached = false;
  for (const auto& stream : streams_) {
    if (client.empty() || stream->client() == client) {
      stream->push(message);
      reached = true;
    }
  }
  return reached;
}

std::size_t EventHub::broadcast(const std::string& message) {
  std::lock_guard lock(mutex_);
  for (const auto& stream : streams_) stream->push(message);
  return streams_.size();
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& stream : streams_) stream->close();
  streams_.clear();
}

}  // namespace quorin::desktop::bridge
