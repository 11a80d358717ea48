#pragma once
// The path handed over on the command line: picked once at start-up, taken once by the page.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

// The first argument after the program path whose full Unicode lower-case ends in ".md" or
// ".markdown", exactly as given. Bytes that are not UTF-8 are read as replacement characters
// for the test only.
std::optional<std::string> markdown_argument(std::span<const std::string> argv);

// The process's arguments as texts, the program path first.
std::vector<std::string> command_line(int argc, char** argv);

// The start-up hook: stores markdown_argument(argv) as the pending open path. A poisoned state
// stores nothing; there is nothing to report either way.
void pending_open_from_args(AppState& state, std::span<const std::string> argv);

// The pending path, taken out so it is handed out once; null when none is left or the state
// is poisoned.
ipc::Outcome take_pending_open(AppState& state);

void bind_startup_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
