#pragma once
// Records that arrive as command arguments. Each reads from a JSON object (exact keys, others
// ignored) or from an array of its values in key order; one bad value fails the whole record with
// the JSON reader's message ("missing field `start`", "invalid type: …").
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// How a key given twice in one object is taken. Request arguments have collapsed a repeated key to
// its last value; a settings file read from disk refuses it ("duplicate field `theme`"). Tags inside
// tagColors always keep their last value.
enum class DuplicateKeys { LastWins, Refuse };

// Each reader takes the whole JSON text (one value, white space around it allowed) and fails on
// malformed JSON with the parser's message.
std::expected<std::vector<EditDto>, std::string> read_edit_list(std::string_view json);
std::expected<WorkspaceConfig, std::string> read_workspace_config(std::string_view json,
                                                                  DuplicateKeys duplicates = DuplicateKeys::LastWins);
std::expected<std::vector<ChatMsg>, std::string> read_chat_messages(std::string_view json);

// The record as replies carry it: tagColors, then editor with its nine keys in their fixed order.
nlohmann::ordered_json workspace_config_json(const WorkspaceConfig& config);

}  // namespace quorin::desktop::ipc
