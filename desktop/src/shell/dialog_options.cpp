/*
 * Checks the page's dialog options and builds the glob patterns for the chooser's filters.
 * read_dialog_options parses the JSON and passes it through small readers that return either a
 * value or a refusal text; the first refusal ends the reading, so a caller gets complete options
 * or one message. extension_glob is separate and runs later, once per filter extension, while the
 * dialog is being set up.
 */
#include "shell/dialog_options.hpp"

#include <cctype>

#include <nlohmann/json.hpp>

namespace quorin::desktop::shell {
namespace {

using nlohmann::json;

std::unexpected<std::string> refuse(std::string_view what) {
  return std::unexpected("invalid dialog options: " + std::string(what));
}

// Refuses an embedded NUL because dialogs.cpp hands these texts to GTK through c_str(), where
// everything after it would be lost.
std::expected<std::string, std::string> read_text(const json& value, std::string_view key) {
  if (!value.is_string()) return refuse(std::string(key) + " must be a string");
  std::string text = value.get<std::string>();
  if (text.find('\0') != std::string::npos) return refuse(std::string(key) + " contains a NUL character");
  return text;
}

std::expected<bool, std::string> read_flag(const json& options, std::string_view key) {
  const auto it = options.find(key);
  if (it == options.end() || it->is_null()) return false;
  if (!it->is_boolean()) return refuse(std::string(key) + " must be true or false");
  return it->get<bool>();
}

// Absent and null both succeed with an empty optional, so callers test the expected for an error
// before looking for a text.
std::expected<std::optional<std::string>, std::string> read_optional_text(const json& options, std::string_view key) {
  const auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::nullopt;
  auto text = read_text(*it, key);
  if (!text) return std::unexpected(text.error());
  return std::move(*text);
}

// Unlike the name, extensions is required in each entry: absent or null is refused, though an
// empty list passes. One bad entry refuses the whole list.
std::expected<std::vector<FileFilter>, std::string> read_filters(const json& options) {
  const auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return std::vector<FileFilter>{};
  if (!it->is_array()) return refuse("filters must be a list");
  std::vector<FileFilter> filters;
  for (const json& entry : *it) {
    if (!entry.is_object()) return refuse("each filter must be an object");
    FileFilter filter;
    if (auto name = read_optional_text(entry, "name"); !name) {
      return std::unexpected(name.error());
    } else {
      filter.name = name->value_or("");
    }
    const auto extensions = entry.find("extensions");
    if (extensions == entry.end() || !extensions->is_array()) return refuse("filter extensions must be a list");
    for (const json& extension : *extensions) {
      auto text = read_text(extension, "extensions");
      if (!text) return std::unexpected(text.error());
      filter.extensions.push_back(std::move(*text));
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

std::expected<DialogOptions, std::string> read_dialog_options(std::optional<std::string_view> options_json) {
  DialogOptions result;
  if (!options_json) return result;
  // With exceptions off, malformed text comes back as a discarded value instead of throwing, hence
  // the test that follows.
  const json options = json::parse(*options_json, nullptr, /*allow_exceptions=*/false);
  if (options.is_discarded()) return refuse("not JSON");
  if (options.is_null()) return result;
  if (!options.is_object()) return refuse("must be an object");

  auto multiple = read_flag(options, "multiple");
  if (!multiple) return std::unexpected(multiple.error());
  auto directory = read_flag(options, "directory");
  if (!directory) return std::unexpected(directory.error());
  auto filters = read_filters(options);
  if (!filters) return std::unexpected(filters.error());
  auto default_path = read_optional_text(options, "defaultPath");
  if (!default_path) return std::unexpected(default_path.error());
  auto title = read_optional_text(options, "title");
  if (!title) return std::unexpected(title.error());

  result.multiple = *multiple;
  result.directory = *directory;
  result.filters = std::move(*filters);
  result.default_path = std::move(*default_path);
  result.title = std::move(*title);
  return result;
}

std::string extension_glob(std::string_view extension) {
  // Handled first, since the loop would turn it into "*.[*]", which matches only names ending in
  // ".*".
  if (extension == "*") return "*";
  if (extension.starts_with('.')) extension.remove_prefix(1);
  std::string glob = "*.";
  for (char c : extension) {
    // isalpha and the case functions need a non-negative value, and char may be signed, so a UTF-8
    // byte above 127 must be converted first. For ".mp3" the dot is dropped and the loop yields
    // "*.[mM][pP]3".
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(u));
      glob += static_cast<char>(std::toupper(u));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      glob += '[';  // a glob character in an extension stands for itself
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

}  // namespace quorin::desktop::shell
