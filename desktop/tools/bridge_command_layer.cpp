#include "bridge_command_layer.hpp"

#include <exception>

#include "audio/thread.hpp"
#include "commands/bind_all.hpp"
#include "commands/startup.hpp"

namespace quorin::desktop::bridge {

std::expected<std::unique_ptr<CommandLayer>, std::string> CommandLayer::start(const BridgeOptions& options) {
  auto [sender, receiver] = audio::make_audio_channel();
  if (auto started = audio::start_audio_thread(std::move(receiver)); !started) {
    return std::unexpected("failed to spawn thread: " + started.error());
  }
  ProcessSettings settings;
  settings.credential_store =
      options.credential_store == "memory" ? CredentialStoreKind::Memory : CredentialStoreKind::Secret;
  auto state = make_app_state(std::move(sender), settings);
  pending_open_from_args(*state, options.program_args);
  return std::make_unique<CommandLayer>(std::move(state));
}

CommandLayer::CommandLayer(std::unique_ptr<AppState> state)
    : state_(std::move(state)), dispatcher_(command_table(), *state_, runtime_) {}

void CommandLayer::invoke(std::string_view cmd, ipc::RawArgs args, const std::shared_ptr<ipc::Responder>& responder) {
  try {
    if (!dispatcher_.invoke(cmd, std::move(args), responder)) {
      responder->reply(ipc::Reply::error(ipc::Dispatcher::not_found_text(cmd)));
    }
  } catch (const std::exception& e) {
    // The dispatcher answers its own failures; this only keeps the bridge's main thread alive.
    responder->reply(ipc::Reply::error(std::string("internal error: ") + e.what()));
  }
}

}  // namespace quorin::desktop::bridge
