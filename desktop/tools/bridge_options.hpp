#pragma once
// quorin-bridge's command line.
#include <expected>
#include <string>
#include <string_view>

#include "commands/headless.hpp"

namespace quorin::desktop::bridge {

inline constexpr std::string_view kBridgeUsage =
    "usage: quorin-bridge --dist DIR [--port N] [--token T] [--credential-store=memory|secret] [-- ARG...]\n";

struct BridgeOptions {
  std::string dist;
  int port = 0;       // 0: any free port
  std::string token;  // empty: a random one
  ToolOptions tool;   // the credential store, and the command line the start-up hook sees
};

std::expected<BridgeOptions, std::string> parse_bridge_options(int argc, const char* const* argv);

}  // namespace quorin::desktop::bridge
