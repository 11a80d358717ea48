#include "audio/thread.hpp"

#include <optional>
#include <system_error>
#include <variant>
#include <thread>

#include "quorin/base/os_error.hpp"

namespace quorin::desktop::audio {

void serve_audio_commands(AudioReceiver& receiver, AudioOutput* output) {
  while (auto command = receiver.recv()) {
    if (!output) continue;
    try {
      output->apply(std::move(*command));
    } catch (...) {
      // A sound that cannot be played is dropped; the thread goes on serving.
    }
  }
}

void drain_audio_commands(AudioReceiver& receiver) { serve_audio_commands(receiver, nullptr); }

void serve_from_first_sound(AudioReceiver& receiver, const OpenOutput& open) {
  std::optional<AudioCommand> first;
  do {
    first = receiver.recv();
  } while (first && std::holds_alternative<Stop>(*first));
  if (!first) return;
  const std::unique_ptr<AudioOutput> output = open();
  if (!output) return drain_audio_commands(receiver);
  try {
    output->apply(std::move(*first));
  } catch (...) {
    // As in serve_audio_commands: the sound is dropped.
  }
  serve_audio_commands(receiver, output.get());
}

std::expected<void, std::string> start_audio_thread(AudioReceiver receiver, AudioThreadBody body) {
  try {
    std::thread([receiver = std::move(receiver), body = std::move(body)]() mutable { body(receiver); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(base::os_error_text(e.code().value()));
  }
  return {};
}

}  // namespace quorin::desktop::audio
