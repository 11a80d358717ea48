#include "commands/headless.hpp"

#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <iostream>
#include <string_view>

#include "audio/thread.hpp"
#include "commands/startup.hpp"
#include "ipc/huge_pages.hpp"
#include "ipc/json_lines.hpp"

namespace quorin::desktop {

std::expected<ToolOptions, std::string> parse_tool_options(int argc, char** argv) {
  ToolOptions options;
  options.command_line = command_line(std::min(argc, 1), argv);
  constexpr std::string_view kStore = "--credential-store=";
  int k = 1;
  for (; k < argc; ++k) {
    const std::string_view arg = argv[k];
    if (arg == "--") {
      ++k;
      break;
    }
    if (arg == std::string(kStore) + "memory") {
      options.settings.credential_store = CredentialStoreKind::Memory;
    } else if (arg == std::string(kStore) + "secret") {
      options.settings.credential_store = CredentialStoreKind::Secret;
    } else {
      return std::unexpected("unknown option " + std::string(arg) +
                             "\nusage: quorin-ipc [--credential-store=memory|secret] [-- ARG...]");
    }
  }
  for (; k < argc; ++k) options.command_line.emplace_back(argv[k]);
  return options;
}

HeadlessApp::HeadlessApp(std::unique_ptr<AppState> state, ipc::CommandTable table)
    : state_(std::move(state)), dispatcher_(std::move(table), *state_, runtime_) {}

std::expected<std::unique_ptr<HeadlessApp>, std::string> HeadlessApp::start(const ToolOptions& options,
                                                                            ipc::CommandTable table) {
  auto [sender, receiver] = audio::make_audio_channel();
  // The test tools answer the sound commands like the window but stay silent.
  if (auto started = audio::start_audio_thread(std::move(receiver), audio::drain_audio_commands); !started) {
    return std::unexpected("failed to spawn thread: " + started.error());
  }
  auto state = make_app_state(std::move(sender), options.settings);
  pending_open_from_args(*state, options.command_line);
  return std::make_unique<HeadlessApp>(std::move(state), std::move(table));
}

int run_quorin_ipc(int argc, char** argv, ipc::CommandTable table) {
  auto options = parse_tool_options(argc, argv);
  if (!options) {
    std::cerr << options.error() << '\n';
    return 2;
  }
  auto app = HeadlessApp::start(*options, std::move(table));
  if (!app) {
    std::cerr << app.error() << '\n';
    return 101;
  }
  // The tool runs for a call or a few, which fill fresh heap from the start: a page fault for
  // each 4 KiB of it took a good part of a folder search on a virtual machine.
  ipc::grow_heap_on_huge_pages(std::size_t{16} << 20);
  std::ios::sync_with_stdio(false);
  // Requests of many MiB are read 1 MiB at a time rather than in the standard input's 8 KiB.
  __gnu_cxx::stdio_filebuf<char> input_buffer(STDIN_FILENO, std::ios::in, 1 << 20);
  std::istream input(&input_buffer);
  ipc::serve_json_lines(input, std::cout, (*app)->dispatcher());
  return 0;
}

}  // namespace quorin::desktop
