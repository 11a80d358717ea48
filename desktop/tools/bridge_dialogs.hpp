#pragma once
// The file dialogs as a browser test scripts them: answers queued in advance, the options of every
// call kept for the test to check.
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/transport.hpp"

namespace quorin::desktop::bridge {

inline constexpr std::string_view kDialogPrefix = "plugin:dialog|";

class ScriptedDialogs {
 public:
  // Appends the answers of {"open": [...], "save": [...]} (null answers a call as a cancel).
  std::expected<void, std::string> queue(std::string_view body_json);

  // Answers the dialog command `cmd` ("plugin:dialog|open" or "|save") called with the raw JSON of
  // its `options` argument ("" when absent): the next queued answer, or null when none is left.
  // nullopt for a dialog command that does not exist.
  std::optional<ipc::Json> answer(std::string_view cmd, std::string_view options_json);

  // [{"dialog": "open", "options": {...}}, ...] in call order.
  ipc::Json calls() const;

 private:
  mutable std::mutex mutex_;
  std::deque<ipc::Json> open_;
  std::deque<ipc::Json> save_;
  ipc::Json calls_ = ipc::Json::array();
};

}  // namespace quorin::desktop::bridge
