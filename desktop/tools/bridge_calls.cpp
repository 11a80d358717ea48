#include "bridge_calls.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "shell/wire.hpp"

namespace quorin::desktop::bridge {

bool MainQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void MainQueue::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
      if (quit_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

void MainQueue::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  ready_.notify_all();
}

void BridgeResponder::reply(ipc::Reply reply) {
  {
    std::lock_guard lock(mutex_);
    if (reply_) return;  // one reply per call; a second one would contradict the first
    if (raw_values_ && reply.ok) {
      if (auto* bytes = std::get_if<ipc::Bytes>(&reply.value)) {
        raw_body_ = RawBody{std::string(bytes->data.begin(), bytes->data.end()), "application/octet-stream"};
        reply_ = shell::bytes_reply_header(sent_);
      } else if (auto* json = std::get_if<ipc::Json>(&reply.value); json && json->is_string()) {
        raw_body_ = RawBody{std::move(json->get_ref<std::string&>()), "text/plain; charset=utf-8"};
        reply_ = shell::text_reply_header(sent_);
      }
    }
    if (!reply_) reply_ = shell::reply_text(reply, sent_);
  }
  replied_.notify_all();
}

bool BridgeResponder::channel_message(std::uint64_t channel_id, std::string json_text) {
  std::lock_guard lock(mutex_);
  if (reply_) return false;
  if (!hub_->send_to(client_, shell::channel_message_text(channel_id, call_, json_text))) return false;
  ++sent_;
  return true;
}

std::optional<std::string> BridgeResponder::wait(const std::atomic<bool>& stopping) {
  std::unique_lock lock(mutex_);
  while (!reply_ && !stopping) replied_.wait_for(lock, std::chrono::milliseconds(200));
  return reply_;
}

std::optional<BridgeResponder::RawBody> BridgeResponder::take_raw_body() {
  std::lock_guard lock(mutex_);
  return std::exchange(raw_body_, std::nullopt);
}

void relay_call(ipc::Dispatcher& dispatcher, std::string_view cmd, ipc::RawArgs args,
                const std::shared_ptr<ipc::Responder>& responder) {
  try {
    if (!dispatcher.invoke(cmd, std::move(args), responder)) {
      responder->reply(ipc::Reply::error(ipc::Dispatcher::not_found_text(cmd)));
    }
  } catch (const std::exception& e) {
    // The dispatcher answers its own failures; this only keeps the bridge's main thread alive.
    responder->reply(ipc::Reply::error(std::string("internal error: ") + e.what()));
  }
}

}  // namespace quorin::desktop::bridge
