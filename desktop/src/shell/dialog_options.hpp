#pragma once
// The options of the page's open and save dialogs, read before any GTK is touched:
// {multiple, directory, filters: [{name, extensions}], defaultPath, title}, every key optional.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::desktop::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for every file
};

struct DialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
  std::optional<std::string> title;
};

// `options_json` is the raw `options` argument; absent or null gives the defaults. A value of the
// wrong type, or a path or name with a NUL character, is refused with a text for the page.
std::expected<DialogOptions, std::string> read_dialog_options(std::optional<std::string_view> options_json);

// A file-name pattern for one extension that ignores ASCII letter case ("md" → "*.[mM][dD]"), since
// the chooser's own patterns are case-sensitive; "*" matches every file.
std::string extension_glob(std::string_view extension);

}  // namespace quorin::desktop::shell
