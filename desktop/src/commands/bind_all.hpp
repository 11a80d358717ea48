#pragma once
#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

// Binds the body of every command group built into this program.
void bind_all_commands(ipc::CommandTable& table);

// The surface with every available body bound: what the window and the test tools dispatch.
ipc::CommandTable command_table();

}  // namespace quorin::desktop
