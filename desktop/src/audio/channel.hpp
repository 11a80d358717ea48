#pragma once
// The audio channel: an unbounded first-in-first-out queue of AudioCommand with one sending end
// (kept in the process-wide audio state) and one receiving end (owned by the audio thread).
// Sending never blocks; it fails, handing the command back, once the receiver is gone. Receiving
// blocks until a command is there and ends once the sender is gone and the queue is empty.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quorin::desktop::audio {

// Stop every sound, then play this WAV file.
struct Play {
  std::vector<std::uint8_t> bytes;
};
// Play this WAV file beside the sounds already playing.
struct PlayBackground {
  std::vector<std::uint8_t> bytes;
};
// Stop every sound.
struct Stop {};

using AudioCommand = std::variant<Play, PlayBackground, Stop>;

struct ChannelState;

class AudioSender {
 public:
  AudioSender() = default;  // a sender of no channel: every send fails
  explicit AudioSender(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}
  AudioSender(AudioSender&&) noexcept = default;
  AudioSender& operator=(AudioSender&& other) noexcept;
  AudioSender(const AudioSender&) = delete;
  AudioSender& operator=(const AudioSender&) = delete;
  ~AudioSender();

  // The command comes back when the receiving end is gone.
  std::expected<void, AudioCommand> send(AudioCommand command);

 private:
  void close();
  std::shared_ptr<ChannelState> state_;
};

class AudioReceiver {
 public:
  explicit AudioReceiver(std::shared_ptr<ChannelState> state) : state_(std::move(state)) {}
  AudioReceiver(AudioReceiver&&) noexcept = default;
  AudioReceiver& operator=(AudioReceiver&& other) noexcept;
  AudioReceiver(const AudioReceiver&) = delete;
  AudioReceiver& operator=(const AudioReceiver&) = delete;
  ~AudioReceiver();

  // The next command in send order; nullopt once the sender is gone and nothing is queued.
  std::optional<AudioCommand> recv();

 private:
  void close();
  std::shared_ptr<ChannelState> state_;
};

std::pair<AudioSender, AudioReceiver> make_audio_channel();

}  // namespace quorin::desktop::audio
