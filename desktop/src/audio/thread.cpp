#include "audio/thread.hpp"

#include <system_error>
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

std::expected<void, std::string> start_audio_thread(AudioReceiver receiver, AudioThreadBody body) {
  try {
    std::thread([receiver = std::move(receiver), body = std::move(body)]() mutable { body(receiver); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(base::os_error_text(e.code().value()));
  }
  return {};
}

}  // namespace quorin::desktop::audio
