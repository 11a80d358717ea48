#pragma once
// The program without its window, as the test tools run it: the same process-wide states, audio
// thread, runtime and dispatcher, fed by a transport of the tool's own.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"

namespace quorin::desktop {

struct ToolOptions {
  ProcessSettings settings;
  // What the start-up hook sees as the program's command line: the program path, then ARG....
  std::vector<std::string> command_line;
};

// [--credential-store=memory|secret] [-- ARG...]; the error is a usage message.
std::expected<ToolOptions, std::string> parse_tool_options(int argc, char** argv);

class HeadlessApp {
 public:
  // Starts the audio thread (draining), makes the states and runs the start-up hook. The error is
  // the start-up failure message ("failed to spawn thread: …").
  static std::expected<std::unique_ptr<HeadlessApp>, std::string> start(const ToolOptions& options,
                                                                        ipc::CommandTable table);
  HeadlessApp(std::unique_ptr<AppState> state, ipc::CommandTable table);

  AppState& state() { return *state_; }
  ipc::Dispatcher& dispatcher() { return dispatcher_; }

 private:
  // In this order, so tasks still running at the end find the state alive.
  std::unique_ptr<AppState> state_;
  ipc::Runtime runtime_;
  ipc::Dispatcher dispatcher_;
};

// quorin-ipc: JSON lines on standard input, replies on standard output. Returns the exit code.
int run_quorin_ipc(int argc, char** argv, ipc::CommandTable table);

}  // namespace quorin::desktop
