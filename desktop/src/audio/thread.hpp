#pragma once
// The audio thread: started once at start-up, detached, it takes commands from the channel in
// send order until the channel closes. Playing goes through an AudioOutput; without one (no
// output device, or no output built into this program yet) commands are taken and dropped, and
// the sound commands still succeed.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "audio/channel.hpp"

namespace quorin::desktop::audio {

// The open output device with its mixer and the sounds playing on it. Used by the audio thread
// alone; commands reach it in send order.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual void apply(AudioCommand command) = 0;
};

// Takes commands until the channel closes, handing each to `output`, or dropping it when there
// is no output.
void serve_audio_commands(AudioReceiver& receiver, AudioOutput* output);

// A body without output: commands are taken and dropped.
void drain_audio_commands(AudioReceiver& receiver);

using OpenOutput = std::function<std::unique_ptr<AudioOutput>()>;

// Opens the output with `open` only when the first sound is asked for (stops before it have
// nothing to stop), plays that sound and serves the rest; drains when `open` gives no output. An
// open output keeps a stream running on the device's clock, waking the process every period, so
// a window that plays nothing opens none.
void serve_from_first_sound(AudioReceiver& receiver, const OpenOutput& open);

// The program's body: plays on the system's default output, opened at the first sound, or drains
// when none opens (audio_output_sdl.cpp).
void play_on_default_output(AudioReceiver& receiver);

using AudioThreadBody = std::function<void(AudioReceiver&)>;

// Starts the detached audio thread running `body` with the receiver. The error is the system's
// ("Resource temporarily unavailable (os error 11)"); start-up then prints "failed to spawn
// thread" with it and ends with exit code 101.
std::expected<void, std::string> start_audio_thread(AudioReceiver receiver, AudioThreadBody body = play_on_default_output);

}  // namespace quorin::desktop::audio
