#pragma once
// The fixed description of the application that the window is built from: names, the one window,
// the page's content-security policy, the icon and the embedded front end. Pure data, assembled
// once at start-up and not changed afterwards.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded.hpp"

namespace quorin::desktop::shell {

struct WindowSpec {
  std::string label;
  std::string start_url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;  // also names the folder of the web view's own data
  WindowSpec window;
  std::string_view content_security_policy;
  std::span<const std::uint8_t> icon_rgba;  // 32×32
  EmbeddedFiles files;
};

inline constexpr std::string_view kAppOrigin = "quorin://app";

AppContext build_app_context(EmbeddedFiles files);

// The body of the start-up thread that assembles the context.
AppContext build_app_context_entry(EmbeddedFiles files);

}  // namespace quorin::desktop::shell
