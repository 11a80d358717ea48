/*
 * Assembles the program's command table. command_table starts from the surface and passes it by
 * reference through the bind function of each group, which attaches its handlers by command name.
 * A new group has to be added to this list, or its commands stay without a body.
 */
#include "commands/bind_all.hpp"

#include "commands/ai_commands.hpp"
#include "commands/assets.hpp"
#include "commands/daily.hpp"
#include "commands/docx_export.hpp"
#include "commands/documents.hpp"
#include "commands/files.hpp"
#include "commands/graph.hpp"
#include "commands/listing.hpp"
#include "commands/settings.hpp"
#include "commands/protected_commands.hpp"
#include "commands/sound.hpp"
#include "commands/sound_separation.hpp"
#include "commands/startup.hpp"
#include "commands/vault_commands.hpp"

namespace quorin::desktop {

void bind_all_commands(ipc::CommandTable& table) {
  // Leaves out the second argument, so the AI commands get the endpoints of
  // production_endpoints().
  bind_ai_commands(table);
  bind_startup_commands(table);
  bind_sound_commands(table);
  bind_document_commands(table);
  bind_file_commands(table);
  bind_docx_export_command(table);
  bind_separation_commands(table);
  bind_protected_commands(table);
  bind_vault_commands(table);
  bind_asset_commands(table);
  bind_settings_commands(table);
  bind_listing_commands(table);
  bind_graph_commands(table);
  bind_daily_commands(table);
}

ipc::CommandTable command_table() {
  ipc::CommandTable table = ipc::CommandTable::surface();
  bind_all_commands(table);
  return table;
}

}  // namespace quorin::desktop
