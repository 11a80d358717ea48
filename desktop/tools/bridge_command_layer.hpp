#pragma once
// The command layer as the bridge runs it: the process-wide states, the detached audio thread, the
// start-up hook and the dispatcher, made in the window's order.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "bridge_options.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/raw_args.hpp"
#include "ipc/runtime.hpp"

namespace quorin::desktop::bridge {

class CommandLayer {
 public:
  // The error is what start-up prints before it exits with code 101.
  static std::expected<std::unique_ptr<CommandLayer>, std::string> start(const BridgeOptions& options);

  // Runs one request on the calling thread (the bridge's main thread); a name that is no command is
  // answered "Command X not found".
  void invoke(std::string_view cmd, ipc::RawArgs args, const std::shared_ptr<ipc::Responder>& responder);

  explicit CommandLayer(std::unique_ptr<AppState> state);

 private:
  std::unique_ptr<AppState> state_;
  ipc::Runtime runtime_;
  ipc::Dispatcher dispatcher_;
};

}  // namespace quorin::desktop::bridge
