/*
 * Sets up a private set of commands and a temporary folder for a test to run them on.
 * CommandCaller sends arguments as JSON text through a real dispatcher, waits for the single reply
 * and splits it into success or error. ScratchDir supplies the files and deletes them when it goes
 * out of scope.
 */
#pragma once
// Calls commands the way the page does (name, JSON arguments) and returns the parsed reply, for the
// document and file command tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/docx_export.hpp"
#include "commands/documents.hpp"
#include "commands/files.hpp"
#include "commands/state.hpp"
#include "ipc/dispatcher.hpp"
#include "ipc/runtime.hpp"
#include "ipc_test_support.hpp"

namespace quorin::desktop::testing {

struct CallResult {
  bool ok = false;
  nlohmann::ordered_json value;  // the value, or the error text
};

class CommandCaller {
 public:
  CommandCaller() : dispatcher_(table(), *state_, runtime_) {}
  explicit CommandCaller(ipc::CommandTable table) : dispatcher_(std::move(table), *state_, runtime_) {}

  AppState& state() { return *state_; }

  CallResult call(const std::string& cmd, const nlohmann::ordered_json& args) {
    auto responder = std::make_shared<RecordingResponder>();
    auto raw = ipc::RawArgs::parse(args.dump());
    EXPECT_TRUE(raw.has_value());
    EXPECT_TRUE(dispatcher_.invoke(cmd, std::move(*raw), responder));
    const auto line = nlohmann::ordered_json::parse(responder->wait_reply());
    const bool ok = line.at("ok").get<bool>();
    return CallResult{ok, ok ? line.at("value") : line.at("error")};
  }

  // The error text of a call that must fail.
  std::string error(const std::string& cmd, const nlohmann::ordered_json& args) {
    CallResult r = call(cmd, args);
    EXPECT_FALSE(r.ok) << cmd << " succeeded with " << r.value.dump();
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }

 private:
  // Starts from the full list of commands, so those not bound here still exist and answer that
  // they are not available.
  static ipc::CommandTable table() {
    ipc::CommandTable t = ipc::CommandTable::surface();
    bind_document_commands(t);
    bind_file_commands(t);
    bind_docx_export_command(t);
    return t;
  }

  // The order of these members matters: the dispatcher is built from the state and the runtime, so
  // it comes last and is destroyed first.
  std::unique_ptr<AppState> state_ = make_app_state(audio::AudioSender{});
  ipc::Runtime runtime_{1, 1};
  ipc::Dispatcher dispatcher_;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quorin-cmd-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so it needs a writable buffer
    // that lives until the result is copied.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    // A test may have made the folder read-only, which would block deletion, so the owner's rights
    // are restored first. The error codes keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

  void write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(*this / rel, std::ios::binary) << bytes;
  }
  // A missing file reads as "", just like an empty one. Use exists() to tell them apart.
  std::string read(const std::string& rel) const {
    std::ifstream in(*this / rel, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Looks at the entry itself without following links, so a dangling link counts as existing.
  bool exists(const std::string& rel) const { return std::filesystem::exists(std::filesystem::symlink_status(*this / rel)); }
  // Every name in the folder, sorted: shows what a command left behind.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so sorting is what lets tests compare whole lists.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::string path_;
};

}  // namespace quorin::desktop::testing
