#pragma once
// Sound on the system's output through SDL2. The output is opened at the device's own rate, sample
// format and channel count. Each sound keeps its WAV bytes and is converted to the device's layout
// a few thousand frames at a time as it plays (a mono sound goes to every channel, a stereo one
// keeps its sides), so a long file starts as fast as a short one; the sounds are summed on SDL's
// audio thread.
#include <SDL.h>

#include <memory>

#include "audio/channel.hpp"
#include "audio/players.hpp"

namespace quorin::desktop::audio {

// What the output was opened with.
struct OutputFormat {
  int rate = 0;
  int channels = 0;
  SDL_AudioFormat format = 0;
};

class SdlOutputDevice : public SoundDevice {
 public:
  virtual OutputFormat format() const = 0;
};

// Opens the default output, or else the first listed device that opens; null when none does
// (no audio driver, no device). A driver that cannot say what its default device takes (the disk
// and dummy drivers) is asked for 48,000 Hz stereo float and may change any of it.
std::unique_ptr<SdlOutputDevice> open_sdl_output();

}  // namespace quorin::desktop::audio
