#include "ai/reply.hpp"

namespace quorin::desktop::ai {

namespace {

constexpr int kMaxNesting = 128;

bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += piece;
  return out;
}

// In array order, the string member `key` of every element that has one and passes `keep`.
template <typename Keep>
std::vector<std::string> collect_strings(const Json& array, std::string_view key, Keep keep) {
  std::vector<std::string> out;
  if (!array.is_array()) return out;
  for (const Json& element : array) {
    if (!element.is_object() || !keep(element)) continue;
    if (const auto text = string_at(element, {{key}})) out.push_back(*text);
  }
  return out;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
  if (!nesting_within_limit(text)) return std::nullopt;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

const Json* find_path(const Json& root, std::initializer_list<PathStep> path) {
  const Json* node = &root;
  for (const PathStep& step : path) {
    if (step.key.empty()) {
      if (!node->is_array() || node->empty()) return nullptr;
      node = &node->front();
      continue;
    }
    if (!node->is_object()) return nullptr;
    const auto it = node->find(step.key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

std::optional<std::string> string_at(const Json& root, std::initializer_list<PathStep> path) {
  const Json* node = find_path(root, path);
  if (node == nullptr || !node->is_string()) return std::nullopt;
  return node->get<std::string>();
}

std::vector<std::string> collect_model_names(const Json& models) {
  return collect_strings(models, "name", [](const Json&) { return true; });
}

std::vector<std::string> collect_text_blocks(const Json& blocks) {
  return collect_strings(blocks, "text", [](const Json& block) { return string_at(block, {{"type"}}) == "text"; });
}

std::vector<std::string> collect_part_texts(const Json& parts) {
  return collect_strings(parts, "text", [](const Json&) { return true; });
}

std::string extract_chat_reply(std::string_view provider, const Json& reply) {
  if (provider == "ollama") return string_at(reply, {{"message"}, {"content"}}).value_or("");
  if (provider == "claude") {
    const Json* content = find_path(reply, {{"content"}});
    return content ? joined(collect_text_blocks(*content)) : "";
  }
  if (provider == "gemini") {
    const Json* parts = find_path(reply, {{"candidates"}, kFirst, {"content"}, {"parts"}});
    return parts ? joined(collect_part_texts(*parts)) : "";
  }
  return string_at(reply, {{"choices"}, kFirst, {"message"}, {"content"}}).value_or("");
}

}  // namespace quorin::desktop::ai
