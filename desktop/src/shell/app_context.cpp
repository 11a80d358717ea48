/*
 * Assembles the fixed application description once the embedded start page and window icon pass
 * their checks; a failed check throws, and the start-up thread in main.cpp keeps the exception's
 * text for its fatal message.
 */
#include "shell/app_context.hpp"

#include <stdexcept>

#include "ipc/assets.hpp"

namespace quorin::desktop::shell {

AppContext build_app_context(EmbeddedFiles files) {
  if (!files.find(ipc::kStartPage)) throw std::runtime_error("the embedded front end has no index.html");
  const auto icon = embedded_icon_rgba();
  // 32 × 32 pixels at 4 bytes each makes exactly 4096 bytes; the context carries no dimensions
  // beside the span.
  if (icon.size() != 32 * 32 * 4) throw std::runtime_error("the embedded window icon is not 32x32 RGBA");
  return AppContext{
      .product_name = "Quorin",
      .version = "0.1.0",
      .identifier = "app.quorin.desktop",
      .window =
          WindowSpec{
              .label = "main",
              .start_url = std::string(kAppOrigin) + std::string(ipc::kStartPage),
              .title = "Quorin",
              .width = 1000,
              .height = 720,
              .min_width = 640,
              .min_height = 480,
          },
      .content_security_policy = ipc::kContentSecurityPolicy,
      .icon_rgba = icon,
      .files = files,
  };
}

AppContext build_app_context_entry(EmbeddedFiles files) { return build_app_context(files); }

}  // namespace quorin::desktop::shell
