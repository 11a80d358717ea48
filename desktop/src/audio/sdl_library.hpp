#pragma once
// SDL2, opened on first use by the audio thread (see quorin/base/shared_library.hpp).
#include <SDL.h>

#include <expected>
#include <string>

namespace quorin::desktop::audio {

#define QUORIN_SDL_FUNCTIONS(X)                                                                          \
  X(SDL_GetError) X(SDL_SetHint) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetNumAudioDevices)      \
  X(SDL_GetAudioDeviceName) X(SDL_GetAudioDeviceSpec) X(SDL_GetDefaultAudioInfo) X(SDL_free)              \
  X(SDL_OpenAudioDevice) X(SDL_CloseAudioDevice) X(SDL_PauseAudioDevice) X(SDL_LockAudioDevice)           \
  X(SDL_UnlockAudioDevice) X(SDL_NewAudioStream) X(SDL_AudioStreamPut) X(SDL_AudioStreamGet)              \
  X(SDL_AudioStreamAvailable) X(SDL_AudioStreamFlush) X(SDL_FreeAudioStream) X(SDL_TLSCleanup)

struct SdlApi {
#define QUORIN_DECLARE(name) decltype(&::name) name = nullptr;
  QUORIN_SDL_FUNCTIONS(QUORIN_DECLARE)
#undef QUORIN_DECLARE
};

// The run-time name of the library.
inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// Opens the library of that name and binds every function; the error names the library or the
// function that is missing.
std::expected<SdlApi, std::string> load_sdl(const char* sdl_name);

// The program's one copy, loaded on the first call.
const std::expected<SdlApi, std::string>& sdl();

}  // namespace quorin::desktop::audio
