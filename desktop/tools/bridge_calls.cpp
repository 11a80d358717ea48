#include "bridge_calls.hpp"

#include <chrono>
#include <algorithm>
#include <exception>
#include <utility>

#include "ipc/wire.hpp"

namespace quorin::desktop::bridge {

using ipc::kLongReplyText;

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
    if (raw_values_ != RawReplies::None && reply.ok) {
      auto* json = std::get_if<ipc::Json>(&reply.value);
      const bool text = json && json->is_string();
      if (auto* bytes = std::get_if<ipc::Bytes>(&reply.value); bytes && raw_values_ == RawReplies::All) {
        raw_body_ = RawBody{std::string(bytes->data.begin(), bytes->data.end()), "application/octet-stream"};
        reply_ = ipc::bytes_reply_header(sent_);
      } else if (text && (raw_values_ == RawReplies::All || json->get_ref<const std::string&>().size() >= kLongReplyText)) {
        raw_body_ = RawBody{std::move(json->get_ref<std::string&>()), "text/plain; charset=utf-8"};
        reply_ = ipc::text_reply_header(sent_);
      }
    }
    if (!reply_) reply_ = ipc::reply_text(reply, sent_);
  }
  replied_.notify_all();
  if (replied_hook_) replied_hook_();
}

bool BridgeResponder::channel_message(std::uint64_t channel_id, std::string json_text) {
  std::lock_guard lock(mutex_);
  if (reply_) return false;
  if (!hub_->send_to(client_, ipc::channel_message_text(channel_id, call_, json_text))) return false;
  ++sent_;
  return true;
}

std::optional<std::string> BridgeResponder::wait(const std::atomic<bool>& stopping) {
  std::unique_lock lock(mutex_);
  while (!reply_ && !stopping) replied_.wait_for(lock, std::chrono::milliseconds(200));
  // Handed over rather than copied: it can be megabytes. reply_ stays set, so no second reply is taken.
  return reply_ ? std::optional(std::move(*reply_)) : std::nullopt;
}

std::optional<BridgeResponder::RawBody> BridgeResponder::take_raw_body() {
  std::lock_guard lock(mutex_);
  return std::exchange(raw_body_, std::nullopt);
}

std::expected<std::vector<ipc::WireCall>, ipc::WireError> read_batch(std::string_view body,
                                                                         std::string_view launch_key) {
  std::vector<ipc::WireCall> calls;
  std::optional<ipc::WireError> malformed;
  for (std::size_t start = 0, line = 1; start <= body.size(); ++line) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    auto message = ipc::read_posted_message(body.substr(start, end - start), launch_key);
    start = end + 1;
    if (!message) {
      if (message.error().kind == ipc::WireError::Forbidden) return std::unexpected(std::move(message.error()));
      if (!malformed) malformed = ipc::WireError{ipc::WireError::Malformed, "call " + std::to_string(line) + ": " + message.error().text};
    } else if (auto* call = std::get_if<ipc::WireCall>(&*message)) {
      calls.push_back(std::move(*call));
    } else if (!malformed) {
      malformed = ipc::WireError{ipc::WireError::Malformed, "call " + std::to_string(line) + ": not a call"};
    }
  }
  if (malformed) return std::unexpected(std::move(*malformed));
  return calls;
}

std::shared_ptr<BridgeResponder> CallBatch::add(std::uint64_t call) {
  const std::size_t index = calls_.size();
  auto responder = std::make_shared<BridgeResponder>(hub_, client_, call, RawReplies::None, [finished = finished_, index] {
    {
      std::lock_guard lock(finished->mutex);
      finished->order.push_back(index);
    }
    finished->ready.notify_all();
  });
  calls_.emplace_back(call, responder);
  return responder;
}

std::optional<std::string> CallBatch::next(const std::atomic<bool>& stopping) {
  if (handed_out_ == calls_.size()) return std::nullopt;
  std::size_t index = 0;
  {
    std::unique_lock lock(finished_->mutex);
    while (finished_->order.empty()) {
      if (stopping) return std::nullopt;
      finished_->ready.wait_for(lock, std::chrono::milliseconds(200));
    }
    index = finished_->order.front();
    finished_->order.pop_front();
  }
  ++handed_out_;
  const auto& [id, responder] = calls_[index];
  return "{\"id\":" + std::to_string(id) + ",\"reply\":" + responder->wait(stopping).value_or("null") + "}\n";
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
