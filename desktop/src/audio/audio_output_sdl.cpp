#include "audio/audio_output_sdl.hpp"

#include "audio/sdl_library.hpp"

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace quorin::desktop::audio {
namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 1;
constexpr int kBufferFrames = 1024;
constexpr int kChannelGrowth = 8;

// Valid once open_sdl_output has found the libraries.
const SdlApi& api() { return *sdl(); }

std::string sdl_error() {
  const char* e = api().SDL_GetError();
  return e && *e ? e : "unknown error";
}

class SdlPlayer final : public SoundPlayer {
 public:
  SdlPlayer(int channel, Mix_Chunk* chunk) : channel_(channel), chunk_(chunk) {}
  SdlPlayer(const SdlPlayer&) = delete;
  SdlPlayer& operator=(const SdlPlayer&) = delete;
  ~SdlPlayer() override {
    stop();
    api().Mix_FreeChunk(chunk_);
  }

  // The channel may already carry a newer sound once ours ended, hence the chunk comparison.
  bool ended() const override { return api().Mix_Playing(channel_) == 0 || api().Mix_GetChunk(channel_) != chunk_; }

  void stop() override {
    if (!ended()) api().Mix_HaltChannel(channel_);
  }

 private:
  int channel_;
  Mix_Chunk* chunk_;
};

class SdlDevice final : public SoundDevice {
 public:
  SdlDevice() = default;
  SdlDevice(const SdlDevice&) = delete;
  SdlDevice& operator=(const SdlDevice&) = delete;
  ~SdlDevice() override {
    api().Mix_CloseAudio();
    api().SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  std::expected<std::unique_ptr<SoundPlayer>, std::string> play(std::vector<std::uint8_t> bytes) override {
    if (auto ok = check_playable_wav(bytes); !ok) return std::unexpected(ok.error());
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
      return std::unexpected(std::string("decode audio: file too large"));
    SDL_RWops* source = api().SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!source) return std::unexpected("audio sink: " + sdl_error());
    Mix_Chunk* chunk = api().Mix_LoadWAV_RW(source, 1);  // decodes and converts to the mixer's format
    if (!chunk) return std::unexpected("decode audio: " + sdl_error());
    int channel = api().Mix_PlayChannel(-1, chunk, 0);
    if (channel < 0) {
      // Every channel is busy: the player list has no limit, so the mixer grows with it.
      api().Mix_AllocateChannels(api().Mix_AllocateChannels(-1) + kChannelGrowth);
      channel = api().Mix_PlayChannel(-1, chunk, 0);
    }
    if (channel < 0) {
      const std::string why = sdl_error();
      api().Mix_FreeChunk(chunk);
      return std::unexpected("audio sink: " + why);
    }
    return std::make_unique<SdlPlayer>(channel, chunk);
  }
};

bool open_mixer(const char* device_name) {
  return api().Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kBufferFrames, device_name, 0) == 0;
}

}  // namespace

std::unique_ptr<SoundDevice> open_sdl_output() {
  if (!sdl()) {
    std::fprintf(stderr, "quorin: no sound: %s\n", sdl().error().c_str());
    return nullptr;
  }
  // The program's own signal handling stays as it is.
  api().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (api().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  bool opened = open_mixer(nullptr);
  if (!opened) {
    std::vector<std::string> names;
    for (int i = 0, n = api().SDL_GetNumAudioDevices(0); i < n; ++i)
      if (const char* name = api().SDL_GetAudioDeviceName(i, 0)) names.emplace_back(name);
    for (const std::string& name : names)
      if ((opened = open_mixer(name.c_str()))) break;
  }
  if (!opened) {
    api().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return std::make_unique<SdlDevice>();
}

void play_on_default_output(AudioReceiver& receiver) {
  if (std::unique_ptr<SoundDevice> device = open_sdl_output()) {
    MixerOutput output(std::move(device));
    serve_audio_commands(receiver, &output);
  } else {
    drain_audio_commands(receiver);
  }
  if (sdl()) api().SDL_TLSCleanup();  // SDL keeps its error text per thread; this thread was not made by SDL
}

}  // namespace quorin::desktop::audio
