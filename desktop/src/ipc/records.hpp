#pragma once
// Records that arrive as command arguments. Each reads from a JSON object (exact keys, others
// ignored, a duplicate key refused) or from an array of its values in key order; one bad value fails
// the whole record with the JSON reader's message ("missing field `start`", "invalid type: …").
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::desktop::ipc {

struct EditDto {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string replacement;
};

// Keys in this order: lineNumbers, highlightWhitespace, rectangularSelection, theme, fontSize,
// fontFamily, tabSize, lineWrap, modalEditing.
struct EditorPrefs {
  bool line_numbers = false;
  bool highlight_whitespace = false;
  bool rectangular_selection = false;
  std::string theme;
  std::uint32_t font_size = 16;
  std::string font_family;
  std::uint32_t tab_size = 2;
  bool line_wrap = true;
  std::string modal_editing;
};

struct WorkspaceConfig {
  std::map<std::string, std::string> tag_colors;  // tagColors
  EditorPrefs editor;                             // editor
};

struct ChatMsg {
  std::string role;
  std::string content;
};

std::expected<std::vector<EditDto>, std::string> read_edit_list(std::string_view json);
std::expected<WorkspaceConfig, std::string> read_workspace_config(std::string_view json);
std::expected<std::vector<ChatMsg>, std::string> read_chat_messages(std::string_view json);

}  // namespace quorin::desktop::ipc
