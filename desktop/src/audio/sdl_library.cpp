#include "audio/sdl_library.hpp"

#include "quorin/base/shared_library.hpp"

namespace quorin::desktop::audio {

std::expected<SdlApi, std::string> load_sdl(const char* sdl_name) {
  SdlApi api;
  base::SharedLibrary sdl_library(sdl_name);
#define QUORIN_BIND(name) sdl_library.bind(api.name, #name);
  QUORIN_SDL_FUNCTIONS(QUORIN_BIND)
#undef QUORIN_BIND
  if (!sdl_library.error().empty()) return std::unexpected(sdl_library.error());
  return api;
}

const std::expected<SdlApi, std::string>& sdl() {
  static const std::expected<SdlApi, std::string> loaded = load_sdl(kSdlLibrary);
  return loaded;
}

}  // namespace quorin::desktop::audio
