/*
 * Sends commands through the real dispatcher as JSON text and waits for the reply line, so
 * argument decoding and reply encoding are tested along with the command. Folders come from
 * TempFolder and are independent of the harness, which lets one harness work on several vaults in
 * turn. Credentials go to the in-memory store, so the user's keychain is left alone.
 */
#pragma once
// A dispatcher with the protected-note and vault commands bound, for their tests.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "commands/protected_commands.hpp"
#include "commands/state.hpp"
#include "commands/vault_commands.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc_test_support.hpp"

namespace quorin::desktop::testing {

// A fresh folder under the system's temporary directory, removed with everything in it.
struct TempFolder {
  std::filesystem::path dir;
  TempFolder() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a buffer it may
    // change.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorin-commands-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
  }
  // A copy would delete the same folder when it dies, so pass a TempFolder by reference.
  ~TempFolder() { std::filesystem::remove_all(dir); }
  std::string root() const { return dir.string(); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next call. Parent folders are not created.
  void write(const std::string& name, std::string_view text) const { std::ofstream(path(name), std::ios::binary) << text; }
  std::string read(const std::string& name) const {
    std::stringstream ss;
    ss << std::ifstream(path(name), std::ios::binary).rdbuf();
    return ss.str();
  }
};

class CommandHarness {
 public:
  CommandHarness() : CommandHarness(table()) {}
  explicit CommandHarness(ipc::CommandTable commands)
      : state_(make_app_state(audio::AudioSender(), ProcessSettings{CredentialStoreKind::Memory})),
        dispatcher_(std::move(commands), *state_, runtime_) {}

  AppState& state() { return *state_; }

  // The reply line of one call.
  std::string call(std::string_view cmd, const ipc::Json& args = ipc::Json::object()) {
    auto responder = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_.invoke(cmd, *ipc::RawArgs::parse(args.dump()), responder)) << cmd;
    return responder->wait_reply();
  }
  // The value of a call that must succeed.
  ipc::Json ok(std::string_view cmd, const ipc::Json& args = ipc::Json::object()) {
    const auto reply = ipc::Json::parse(call(cmd, args));
    EXPECT_TRUE(reply["ok"].get<bool>()) << cmd << ": " << reply.dump();
    // A failure is recorded above and null returned, so the test carries on instead of throwing on
    // a missing value.
    return reply["ok"].get<bool>() ? reply["value"] : ipc::Json();
  }
  // The error text of a call that must fail.
  std::string error(std::string_view cmd, const ipc::Json& args = ipc::Json::object()) {
    const auto reply = ipc::Json::parse(call(cmd, args));
    EXPECT_FALSE(reply["ok"].get<bool>()) << cmd << ": " << reply.dump();
    return reply["ok"].get<bool>() ? std::string("(succeeded)") : reply["error"].get<std::string>();
  }

 private:
  // Static, because the delegating constructor calls it before any member exists.
  static ipc::CommandTable table() {
    ipc::CommandTable t = ipc::CommandTable::surface();
    bind_protected_commands(t);
    bind_vault_commands(t);
    return t;
  }
  // Keep this order: the dispatcher is built from the state and the runtime, so both must be
  // constructed before it and destroyed after it.
  std::unique_ptr<AppState> state_;
  ipc::Runtime runtime_{1, 1};
  ipc::Dispatcher dispatcher_;
};

}  // namespace quorin::desktop::testing
