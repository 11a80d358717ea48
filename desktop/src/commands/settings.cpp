#include "commands/settings.hpp"

#include <utility>

#include "ipc/json_text.hpp"
#include "quorin/base/file_io.hpp"

namespace quorin::desktop {
namespace {

std::string settings_file(const std::string& root, std::string_view name) {
  return settings_dir(root) + "/" + std::string(name);
}

}  // namespace

std::string settings_dir(const std::string& root) {
  if (root.empty() || root.ends_with('/')) return root + ".quorin";
  return root + "/.quorin";
}

ipc::WorkspaceConfig load_workspace_config(const std::string& root) {
  auto text = base::read_text_file(settings_file(root, "config.json"));
  if (!text) return {};
  auto config = ipc::read_workspace_config(*text, ipc::DuplicateKeys::Refuse);
  return config ? std::move(*config) : ipc::WorkspaceConfig{};
}

std::string workspace_config_text(const ipc::WorkspaceConfig& config) {
  // Texts that arrived as JSON are valid UTF-8 already; replacing keeps a stray escape of a lone
  // surrogate from failing the save.
  return ipc::workspace_config_json(config).dump(2, ' ', false, ipc::Json::error_handler_t::replace);
}

std::expected<void, std::string> save_workspace_config(const std::string& root, const ipc::WorkspaceConfig& config) {
  const std::string dir = settings_dir(root);
  if (auto made = base::create_dirs(dir); !made) return made;
  // Through a flushed temporary sibling: a crash or a full disk mid-write must not leave a damaged
  // file, which would silently reset every setting of the folder on the next load.
  const std::string path = dir + "/config.json";
  return base::write_file_atomic(path, dir + "/config.quorin.tmp", workspace_config_text(config));
}

ipc::Json load_keymap(const std::string& root) {
  ipc::Json keymap = ipc::Json::object();
  auto text = base::read_text_file(settings_file(root, "keymap.json"));
  if (!text || !ipc::json::validate(*text)) return keymap;
  const std::string_view value = ipc::json::trim(*text);
  if (ipc::json::type_of(value) != ipc::json::Type::Object) return keymap;
  for (auto& [action, combo] : ipc::json::members(value)) {
    auto binding = ipc::json::read_string(combo);
    if (!binding) return ipc::Json::object();
    keymap[std::move(action)] = std::move(*binding);
  }
  return keymap;
}

std::string load_custom_css(const std::string& root) {
  auto text = base::read_text_file(settings_file(root, "custom.css"));
  return text ? std::move(*text) : std::string();
}

namespace {

// The loads answer defaults for a missing or unreadable file, but a folder path holding a NUL
// names no folder at all and is refused like everywhere else.
template <class Fn>
ipc::Outcome load_from_root(const std::string& root, Fn&& load) {
  if (auto ok = base::check_path(root); !ok) return std::unexpected(std::move(ok.error()));
  return load(root);
}

}  // namespace

void bind_settings_commands(ipc::CommandTable& table) {
  table.bind("load_workspace_config", [](ipc::Args& args, ipc::CommandContext&) {
    return load_from_root(args.text("root"), [](const std::string& root) -> ipc::Outcome {
      return ipc::workspace_config_json(load_workspace_config(root));
    });
  });
  table.bind("save_workspace_config", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto saved = save_workspace_config(args.text("root"), args.workspace_config("config"));
    if (!saved) return std::unexpected(std::move(saved.error()));
    return ipc::Json(nullptr);
  });
  table.bind("load_keymap", [](ipc::Args& args, ipc::CommandContext&) {
    return load_from_root(args.text("root"), [](const std::string& root) -> ipc::Outcome { return load_keymap(root); });
  });
  table.bind("load_custom_css", [](ipc::Args& args, ipc::CommandContext&) {
    return load_from_root(args.text("root"),
                          [](const std::string& root) -> ipc::Outcome { return ipc::Json(load_custom_css(root)); });
  });
}

}  // namespace quorin::desktop
