#pragma once
// The per-folder settings under "<root>/.quorin": config.json (editor settings and tag colours),
// keymap.json and custom.css. The readers never fail: a folder without settings, or with broken
// ones, opens with the defaults.
#include <expected>
#include <string>

#include "ipc/dispatcher.hpp"
#include "ipc/records.hpp"

namespace quorin::desktop {

// The settings folder of a notes folder: root, then ".quorin".
std::string settings_dir(const std::string& root);

// config.json's record, or the defaults when it is missing, unreadable or breaks the strict
// reading rules (a repeated key, a wrong type, anything but white space after the value).
ipc::WorkspaceConfig load_workspace_config(const std::string& root);

// The record as two-space indented JSON without a final line feed.
std::string workspace_config_text(const ipc::WorkspaceConfig& config);

// Creates the settings folder and replaces config.json with the record's text.
std::expected<void, std::string> save_workspace_config(const std::string& root, const ipc::WorkspaceConfig& config);

// keymap.json: one object whose every value is a string (a key given twice keeps its last value);
// an empty object on any failure.
ipc::Json load_keymap(const std::string& root);

// custom.css as it is stored, byte-order mark included; "" when missing or not UTF-8.
std::string load_custom_css(const std::string& root);

// load_workspace_config, save_workspace_config, load_keymap, load_custom_css.
void bind_settings_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
