#include "audio/players.hpp"

#include <algorithm>
#include <type_traits>

#include "quorin/audiosep/wav.hpp"

namespace quorin::desktop::audio {

std::expected<void, std::string> check_playable_wav(std::span<const std::uint8_t> bytes) {
  auto format = audiosep::parse_wav_header(bytes);
  if (!format) return std::unexpected("decode audio: " + format.error());
  if (format->sample_rate == 0) return std::unexpected(std::string("decode audio: sample rate 0"));
  return {};
}

MixerOutput::MixerOutput(std::unique_ptr<SoundDevice> device) : device_(std::move(device)) {}

MixerOutput::~MixerOutput() { stop_all(); }

void MixerOutput::stop_all() {
  for (auto& player : players_) player->stop();
  players_.clear();
}

void MixerOutput::start(std::vector<std::uint8_t> bytes) {
  // A sound that cannot be played is dropped without a word: the page already had its answer.
  if (auto player = device_->play(std::move(bytes))) players_.push_back(std::move(*player));
}

void MixerOutput::apply(AudioCommand command) {
  std::erase_if(players_, [](const auto& player) { return player->ended(); });
  std::visit(
      [this](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Play>) {
          stop_all();
          start(std::move(c.bytes));
        } else if constexpr (std::is_same_v<C, PlayBackground>) {
          start(std::move(c.bytes));
        } else {
          stop_all();
        }
      },
      command);
}

}  // namespace quorin::desktop::audio
