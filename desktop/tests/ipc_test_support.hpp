#pragma once
// A responder that records what one call sends, for the dispatcher and command tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ipc/transport.hpp"

namespace quorin::desktop::testing {

class RecordingResponder : public ipc::Responder {
 public:
  void reply(ipc::Reply reply) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(ipc::encode_reply_line(reply));
    ++replies_;
    changed_.notify_all();
  }

  bool channel_message(std::uint64_t channel_id, std::string json_text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back("channel " + std::to_string(channel_id) + ": " + json_text);
    return true;
  }

  // The reply line, once it has come (asynchronous calls answer from a worker).
  std::string wait_reply() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return replies_ > 0; });
    return replies_ > 0 ? lines_.back() : "(no reply)";
  }

  // Every line the call sent, channel messages and replies in order.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  int replies() {
    std::lock_guard lock(mutex_);
    return replies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int replies_ = 0;
};

}  // namespace quorin::desktop::testing
