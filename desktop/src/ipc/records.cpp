#include "ipc/records.hpp"

#include <functional>
#include <limits>
#include <span>
#include <unordered_map>

#include "ipc/json_text.hpp"

namespace quorin::desktop::ipc {
namespace {

using Status = std::expected<void, std::string>;

struct Field {
  std::string_view name;
  bool required;
  std::function<Status(std::string_view value)> read;
};

template <class T>
Status store(std::expected<T, std::string> read, T& into) {
  if (!read) return std::unexpected(std::move(read.error()));
  into = std::move(*read);
  return {};
}

Status read_text_into(std::string_view v, std::string& into) { return store(json::read_string(v), into); }
Status read_flag_into(std::string_view v, bool& into) { return store(json::read_bool(v), into); }
Status read_u32_into(std::string_view v, std::uint32_t& into) {
  auto n = json::read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!n) return std::unexpected(std::move(n.error()));
  into = static_cast<std::uint32_t>(*n);
  return {};
}
Status read_u64_into(std::string_view v, std::uint64_t& into) {
  return store(json::read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64"), into);
}

// Object members in the order they are read: with LastWins a repeated key is read once, at the
// place of its last occurrence.
std::vector<std::pair<std::string, std::string_view>> object_members(std::string_view object, DuplicateKeys duplicates) {
  auto all = json::members(object);
  if (duplicates == DuplicateKeys::Refuse) return all;
  std::unordered_map<std::string_view, std::size_t> last;
  last.reserve(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) last.insert_or_assign(all[k].first, k);
  std::vector<bool> is_last(all.size(), false);
  for (const auto& [key, k] : last) is_last[k] = true;
  std::vector<std::pair<std::string, std::string_view>> kept;
  kept.reserve(last.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    if (is_last[k]) kept.push_back(std::move(all[k]));
  }
  return kept;
}

// One record from an object or from an array of its values in field order. Optional fields keep
// the defaults already in place.
Status read_record(std::string_view value, std::string_view struct_name, std::span<const Field> fields,
                   DuplicateKeys duplicates) {
  const std::string expected = "struct " + std::string(struct_name);
  switch (json::type_of(value)) {
    case json::Type::Object: {
      std::vector<bool> seen(fields.size(), false);
      for (const auto& [key, member] : object_members(value, duplicates)) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
          if (fields[k].name != key) continue;
          if (seen[k]) return std::unexpected("duplicate field `" + key + "`");
          seen[k] = true;
          if (auto ok = fields[k].read(member); !ok) return ok;
        }
      }
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].required && !seen[k]) return std::unexpected("missing field `" + std::string(fields[k].name) + "`");
      }
      return {};
    }
    case json::Type::Array: {
      const auto values = json::elements(value);
      for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k < values.size()) {
          if (auto ok = fields[k].read(values[k]); !ok) return ok;
        } else if (fields[k].required) {
          return std::unexpected("invalid length " + std::to_string(values.size()) + ", expected " + expected + " with " +
                                 std::to_string(fields.size()) + " elements");
        }
      }
      if (values.size() > fields.size()) {
        return std::unexpected("invalid length " + std::to_string(values.size()) + ", expected fewer elements in array");
      }
      return {};
    }
    default:
      return std::unexpected(json::invalid_type(value, expected));
  }
}

// A JSON array whose every element is read by `read_one`.
template <class T>
std::expected<std::vector<T>, std::string> read_list(std::string_view text, const std::function<Status(std::string_view, T&)>& read_one) {
  if (auto valid = json::validate(text); !valid) return std::unexpected(std::move(valid.error()));
  const std::string_view value = json::trim(text);
  if (json::type_of(value) != json::Type::Array) return std::unexpected(json::invalid_type(value, "a sequence"));
  std::vector<T> out;
  for (std::string_view element : json::elements(value)) {
    T item{};
    if (auto ok = read_one(element, item); !ok) return std::unexpected(std::move(ok.error()));
    out.push_back(std::move(item));
  }
  return out;
}

Status read_edit(std::string_view value, EditDto& edit) {
  const Field fields[] = {
      {"start", true, [&](std::string_view v) { return read_u64_into(v, edit.start); }},
      {"end", true, [&](std::string_view v) { return read_u64_into(v, edit.end); }},
      {"replacement", true, [&](std::string_view v) { return read_text_into(v, edit.replacement); }},
  };
  return read_record(value, "EditDto", fields, DuplicateKeys::Refuse);
}

Status read_chat_message(std::string_view value, ChatMsg& msg) {
  const Field fields[] = {
      {"role", true, [&](std::string_view v) { return read_text_into(v, msg.role); }},
      {"content", true, [&](std::string_view v) { return read_text_into(v, msg.content); }},
  };
  return read_record(value, "ChatMsg", fields, DuplicateKeys::Refuse);
}

Status read_tag_colors(std::string_view value, std::map<std::string, std::string>& into) {
  if (json::type_of(value) != json::Type::Object) return std::unexpected(json::invalid_type(value, "a map"));
  std::map<std::string, std::string> colors;
  for (auto& [tag, colour] : json::members(value)) {
    auto text = json::read_string(colour);
    if (!text) return std::unexpected(std::move(text.error()));
    colors[std::move(tag)] = std::move(*text);
  }
  into = std::move(colors);
  return {};
}

Status read_editor_prefs(std::string_view value, EditorPrefs& p, DuplicateKeys duplicates) {
  const Field fields[] = {
      {"lineNumbers", false, [&](std::string_view v) { return read_flag_into(v, p.line_numbers); }},
      {"highlightWhitespace", false, [&](std::string_view v) { return read_flag_into(v, p.highlight_whitespace); }},
      {"rectangularSelection", false, [&](std::string_view v) { return read_flag_into(v, p.rectangular_selection); }},
      {"theme", false, [&](std::string_view v) { return read_text_into(v, p.theme); }},
      {"fontSize", false, [&](std::string_view v) { return read_u32_into(v, p.font_size); }},
      {"fontFamily", false, [&](std::string_view v) { return read_text_into(v, p.font_family); }},
      {"tabSize", false, [&](std::string_view v) { return read_u32_into(v, p.tab_size); }},
      {"lineWrap", false, [&](std::string_view v) { return read_flag_into(v, p.line_wrap); }},
      {"modalEditing", false, [&](std::string_view v) { return read_text_into(v, p.modal_editing); }},
  };
  return read_record(value, "EditorPrefs", fields, duplicates);
}

}  // namespace

std::expected<std::vector<EditDto>, std::string> read_edit_list(std::string_view json) {
  return read_list<EditDto>(json, read_edit);
}

std::expected<std::vector<ChatMsg>, std::string> read_chat_messages(std::string_view json) {
  return read_list<ChatMsg>(json, read_chat_message);
}

std::expected<WorkspaceConfig, std::string> read_workspace_config(std::string_view text, DuplicateKeys duplicates) {
  if (auto valid = json::validate(text); !valid) return std::unexpected(std::move(valid.error()));
  WorkspaceConfig config;
  const Field fields[] = {
      {"tagColors", false, [&](std::string_view v) { return read_tag_colors(v, config.tag_colors); }},
      {"editor", false, [&](std::string_view v) { return read_editor_prefs(v, config.editor, duplicates); }},
  };
  if (auto ok = read_record(json::trim(text), "WorkspaceConfig", fields, duplicates); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return config;
}

nlohmann::ordered_json workspace_config_json(const WorkspaceConfig& config) {
  nlohmann::ordered_json tags = nlohmann::ordered_json::object();
  // The map's keys are unique already: appending skips the ordered object's search for each key,
  // which made a long list of tags quadratic.
  auto& tag_members = tags.get_ref<nlohmann::ordered_json::object_t&>();
  tag_members.reserve(config.tag_colors.size());
  for (const auto& [tag, colour] : config.tag_colors) tag_members.emplace_back(tag, colour);
  const EditorPrefs& e = config.editor;
  nlohmann::ordered_json editor = {
      {"lineNumbers", e.line_numbers}, {"highlightWhitespace", e.highlight_whitespace},
      {"rectangularSelection", e.rectangular_selection}, {"theme", e.theme},
      {"fontSize", e.font_size}, {"fontFamily", e.font_family},
      {"tabSize", e.tab_size}, {"lineWrap", e.line_wrap},
      {"modalEditing", e.modal_editing},
  };
  return {{"tagColors", std::move(tags)}, {"editor", std::move(editor)}};
}

}  // namespace quorin::desktop::ipc
