#pragma once
// Reading provider replies: JSON parsing that outside input cannot turn into a crash, and the
// extraction of the reply text from each provider's answer.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorin::desktop::ai {

// Sorted keys, so a reply quoted in an error text comes out with its keys in byte order.
using Json = nlohmann::json;

// One complete JSON text; nothing for malformed text, trailing content or nesting deeper than 128
// levels (the parser recurses once per level).
std::optional<Json> parse_json(std::string_view text);

// Compact JSON with keys in ascending byte order.
std::string compact_json(const Json& value);

// The member at a path of object keys and [0] steps; nullptr when a step does not apply.
struct PathStep {
  std::string_view key;  // empty: the first element of a non-empty array
};
const Json* find_path(const Json& root, std::initializer_list<PathStep> path);

// The string at the path, or nothing.
std::optional<std::string> string_at(const Json& root, std::initializer_list<PathStep> path);

inline constexpr PathStep kFirst{};

// The reply text of a successful one-shot answer; empty when the answer carries none.
std::string extract_chat_reply(std::string_view provider, const Json& reply);

std::vector<std::string> collect_model_names(const Json& models);
std::vector<std::string> collect_text_blocks(const Json& blocks);
std::vector<std::string> collect_part_texts(const Json& parts);

}  // namespace quorin::desktop::ai
