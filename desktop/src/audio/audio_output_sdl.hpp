#pragma once
// Sound on the system's output through SDL2 and SDL2_mixer. The mixer runs at 44,100 Hz, signed
// 16-bit, mono; each WAV is converted to that once, when it starts, and mixed on SDL's own audio
// thread.
#include <memory>

#include "audio/channel.hpp"
#include "audio/players.hpp"

namespace quorin::desktop::audio {

// Opens the default output, or else the first listed device that opens; null when none does
// (no audio driver, no device).
std::unique_ptr<SoundDevice> open_sdl_output();

}  // namespace quorin::desktop::audio
