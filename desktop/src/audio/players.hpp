#pragma once
// The audio thread's sounds: a list of players on one output device, in the order they started.
// Play replaces every sound, PlayBackground adds one, Stop silences all; a sound that ended is
// released at the next command. The device is an interface so the list can be tested without
// sound hardware.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/thread.hpp"

namespace quorin::desktop::audio {

// One sound on the device's mixer. Destroying a player that still plays silences it.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual bool ended() const = 0;
  virtual void stop() = 0;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // A player already playing the WAV file, or "decode audio: …" / "audio sink: …".
  virtual std::expected<std::unique_ptr<SoundPlayer>, std::string> play(std::vector<std::uint8_t> bytes) = 0;
};

// Refuses, before any decoder sees them, the files the player does not take: anything but
// RIFF/WAVE with integer PCM of 8, 16, 24 or 32 bits or 32-bit float, at least one channel and a
// sample rate above 0. The error reads "decode audio: " and the reason.
std::expected<void, std::string> check_playable_wav(std::span<const std::uint8_t> bytes);

class MixerOutput final : public AudioOutput {
 public:
  explicit MixerOutput(std::unique_ptr<SoundDevice> device);
  ~MixerOutput() override;  // silences every sound before the device closes

  void apply(AudioCommand command) override;
  std::size_t player_count() const { return players_.size(); }

 private:
  void stop_all();
  void start(std::vector<std::uint8_t> bytes);

  std::unique_ptr<SoundDevice> device_;
  std::vector<std::unique_ptr<SoundPlayer>> players_;
};

}  // namespace quorin::desktop::audio
