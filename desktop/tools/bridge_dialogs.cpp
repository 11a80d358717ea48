#include "bridge_dialogs.hpp"

#include "bridge_protocol.hpp"

namespace quorin::desktop::bridge {

std::expected<void, std::string> ScriptedDialogs::queue(std::string_view body_json) {
  const ipc::Json body = parse_bounded_json(body_json);
  if (!body.is_object()) return std::unexpected("expected {\"open\": [...], \"save\": [...]}");
  for (const char* kind : {"open", "save"}) {
    if (body.contains(kind) && !body[kind].is_array()) return std::unexpected(std::string(kind) + " must be a list");
  }
  std::lock_guard lock(mutex_);
  for (const auto& [kind, queue] : {std::pair{"open", &open_}, std::pair{"save", &save_}}) {
    if (body.contains(kind)) queue->insert(queue->end(), body[kind].begin(), body[kind].end());
  }
  return {};
}

std::optional<ipc::Json> ScriptedDialogs::answer(std::string_view cmd, std::string_view options_json) {
  if (!cmd.starts_with(kDialogPrefix)) return std::nullopt;
  const std::string_view kind = cmd.substr(kDialogPrefix.size());
  if (kind != "open" && kind != "save") return std::nullopt;

  ipc::Json options = options_json.empty() ? ipc::Json::object() : parse_bounded_json(options_json);
  std::lock_guard lock(mutex_);
  calls_.push_back({{"dialog", kind}, {"options", std::move(options)}});
  auto& queue = kind == "open" ? open_ : save_;
  if (queue.empty()) return ipc::Json(nullptr);
  ipc::Json next = std::move(queue.front());
  queue.pop_front();
  return next;
}

ipc::Json ScriptedDialogs::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace quorin::desktop::bridge
