#pragma once
// The sound commands: each queues one command for the audio thread and returns at once.
#include <expected>
#include <string>

#include "audio/channel.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

// "audio state lock" when the state is poisoned, "audio thread stopped" when the audio thread no
// longer receives; the command is dropped in both cases.
std::expected<void, std::string> send_audio_command(AppState& state, audio::AudioCommand command);

void bind_sound_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
