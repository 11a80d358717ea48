#pragma once
// SDL2 and SDL2_mixer, opened on first use by the audio thread (see quorin/base/shared_library.hpp).
#include <SDL.h>
#include <SDL_mixer.h>

#include <expected>
#include <string>

namespace quorin::desktop::audio {

#define QUORIN_SDL_FUNCTIONS(X)                                                                          \
  X(SDL_GetError) X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetNumAudioDevices)      \
  X(SDL_GetAudioDeviceName) X(SDL_RWFromConstMem) X(SDL_TLSCleanup)
#define QUORIN_MIXER_FUNCTIONS(X)                                                                        \
  X(Mix_OpenAudioDevice) X(Mix_CloseAudio) X(Mix_LoadWAV_RW) X(Mix_FreeChunk) X(Mix_PlayChannel)         \
  X(Mix_AllocateChannels) X(Mix_Playing) X(Mix_GetChunk) X(Mix_HaltChannel)

struct SdlApi {
#define QUORIN_DECLARE(name) decltype(&::name) name = nullptr;
  QUORIN_SDL_FUNCTIONS(QUORIN_DECLARE)
  QUORIN_MIXER_FUNCTIONS(QUORIN_DECLARE)
#undef QUORIN_DECLARE
};

// The run-time names of the two libraries.
inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";
inline constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

// Opens both libraries from the given names and binds every function; the error names the
// library or function that is missing.
std::expected<SdlApi, std::string> load_sdl(const char* sdl_name, const char* mixer_name);

// The program's one copy, loaded on the first call.
const std::expected<SdlApi, std::string>& sdl();

}  // namespace quorin::desktop::audio
