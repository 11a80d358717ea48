#pragma once
// The graph of the open notes folder: a node per note and per inline tag, a link for every wiki
// link between notes and for every tag a note carries, and each node's degree.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/dispatcher.hpp"

namespace quorin::desktop {

// The graph walk stops reading new folders once it holds more than this many notes.
inline constexpr std::size_t kGraphWalkLimit = 3000;

struct GraphNode {
  std::string id;
  std::string label;
  std::string kind;  // "note" or "tag"
  std::string rel;   // empty for a tag
  std::uint32_t degree = 0;
};

struct GraphLink {
  std::string source;
  std::string target;
};

struct VaultGraph {
  std::vector<GraphNode> nodes;
  std::vector<GraphLink> links;
};

// Lower-cased names inside [[...]], alias and heading cut off, in text order.
std::vector<std::string> wiki_link_targets(std::string_view text);
// Lower-cased "#word" tags, in text order.
std::vector<std::string> inline_tags(std::string_view text);

std::expected<VaultGraph, std::string> get_vault_graph(const std::string& root);

ipc::Json vault_graph_json(const VaultGraph& graph);

void bind_graph_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
