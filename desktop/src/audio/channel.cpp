#include "audio/channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorin::desktop::audio {

struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<AudioCommand> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};

AudioSender& AudioSender::operator=(AudioSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

AudioSender::~AudioSender() { close(); }

void AudioSender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_->ready.notify_all();
  state_.reset();
}

std::expected<void, AudioCommand> AudioSender::send(AudioCommand command) {
  if (!state_) return std::unexpected(std::move(command));
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return std::unexpected(std::move(command));
    state_->queue.push_back(std::move(command));
  }
  state_->ready.notify_one();
  return {};
}

AudioReceiver& AudioReceiver::operator=(AudioReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

AudioReceiver::~AudioReceiver() { close(); }

void AudioReceiver::close() {
  if (!state_) return;
  std::deque<AudioCommand> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);  // freed outside the lock
  }
  state_.reset();
}

std::optional<AudioCommand> AudioReceiver::recv() {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [&] { return !state_->queue.empty() || !state_->sender_alive; });
  if (state_->queue.empty()) return std::nullopt;
  std::optional<AudioCommand> command(std::in_place, std::move(state_->queue.front()));
  state_->queue.pop_front();
  return command;
}

std::pair<AudioSender, AudioReceiver> make_audio_channel() {
  auto state = std::make_shared<ChannelState>();
  return {AudioSender(state), AudioReceiver(state)};
}

}  // namespace quorin::desktop::audio
