#pragma once
// For the folder command tests: a scratch notes folder and calls through the full command table,
// so replies are checked in the JSON form the page receives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "command_call.hpp"
#include "commands/bind_all.hpp"

namespace quorin::desktop::testing {

// The command table with every group bound.
class FolderCommands : public CommandCaller {
 public:
  FolderCommands() : CommandCaller(command_table()) {}

  nlohmann::ordered_json ok(const std::string& cmd, const nlohmann::ordered_json& args) {
    CallResult r = call(cmd, args);
    EXPECT_TRUE(r.ok) << cmd << " failed with " << r.value.dump();
    return r.value;
  }
};

// A scratch folder that makes missing parent folders as it fills.
class NotesFolder : public ScratchDir {
 public:
  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(*this / rel).parent_path());
    write(rel, bytes);
  }
  void link(const std::string& rel, const std::string& target) const {
    std::filesystem::create_directories(std::filesystem::path(*this / rel).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), (*this / rel).c_str()), 0);
  }
};

}  // namespace quorin::desktop::testing
