/*
 * Turns the argument vector into BridgeOptions in one left-to-right pass that stops at the first
 * error. A repeated option overwrites the earlier value, and arguments after "--" are passed on
 * unparsed.
 */
#include "bridge_options.hpp"

#include <charconv>

namespace quorin::desktop::bridge {
namespace {

std::expected<int, std::string> parse_port(std::string_view text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character it cannot use, so the end check is what rejects "80x";
  // "70000" parses and fails the range check.
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) {
    return std::unexpected("invalid port: " + std::string(text));
  }
  return port;
}

}  // namespace

std::expected<BridgeOptions, std::string> parse_bridge_options(int argc, const char* const* argv) {
  BridgeOptions options;
  auto& command_line = options.tool.command_line;
  command_line.emplace_back(argc > 0 ? argv[0] : "quorin-bridge");
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") {
      // For "a --dist d -- x y", i is 3 here, so the command line becomes a, x, y.
      command_line.insert(command_line.end(), argv + i + 1, argv + argc);
      break;
    }
    const bool takes_value = arg == "--dist" || arg == "--port" || arg == "--token";
    // Checked before any branch runs, so each ++i below stays inside argv. The value itself is not
    // inspected: "--dist --" takes "--" as the directory.
    if (takes_value && i + 1 >= argc) return std::unexpected(std::string(arg) + " needs a value");
    if (arg == "--dist") {
      options.dist = argv[++i];
    } else if (arg == "--port") {
      auto port = parse_port(argv[++i]);
      if (!port) return std::unexpected(port.error());
      options.port = *port;
    } else if (arg == "--token") {
      options.token = argv[++i];
      if (options.token.empty()) return std::unexpected("--token must not be empty");
    } else if (arg == "--credential-store=memory") {
      options.tool.settings.credential_store = CredentialStoreKind::Memory;
    } else if (arg == "--credential-store=secret") {
      options.tool.settings.credential_store = CredentialStoreKind::Secret;
    } else {
      return std::unexpected("unknown argument: " + std::string(arg));
    }
  }
  if (options.dist.empty()) return std::unexpected("--dist is required");
  return options;
}

}  // namespace quorin::desktop::bridge
