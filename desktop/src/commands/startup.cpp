#include "commands/startup.hpp"

#include <utility>

#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"

namespace quorin::desktop {

std::optional<std::string> markdown_argument(std::span<const std::string> argv) {
  for (std::size_t k = 1; k < argv.size(); ++k) {
    const std::string lower = base::to_lower(base::to_valid_utf8_lossy(argv[k]));
    if (lower.ends_with(".md") || lower.ends_with(".markdown")) return argv[k];
  }
  return std::nullopt;
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

void pending_open_from_args(AppState& state, std::span<const std::string> argv) {
  auto path = markdown_argument(argv);
  if (!path) return;
  if (auto pending = state.pending_open.lock()) **pending = std::move(*path);
}

ipc::Outcome take_pending_open(AppState& state) {
  auto pending = state.pending_open.lock();
  if (!pending) return ipc::Json(nullptr);
  std::optional<std::string> path = std::exchange(**pending, std::nullopt);
  if (!path) return ipc::Json(nullptr);
  return ipc::Json(std::move(*path));
}

void bind_startup_commands(ipc::CommandTable& table) {
  table.bind("take_pending_open", [](ipc::Args&, ipc::CommandContext& ctx) { return take_pending_open(ctx.state); });
}

}  // namespace quorin::desktop
