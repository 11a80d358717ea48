#include "commands/graph.hpp"

#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quorin/base/file_io.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/notes.hpp"

namespace quorin::desktop {
namespace {

struct GraphFile {
  std::string key;      // lower-cased stem: node id and wiki-link name
  std::string stem;     // node label
  std::string rel;
  std::string content;  // empty when unreadable, not UTF-8 or encrypted
};

GraphFile graph_file(const core::NoteFile& file) {
  GraphFile g;
  g.stem = core::name_stem(base::to_valid_utf8_lossy(file.name));
  g.key = base::to_lower(g.stem);
  g.rel = base::to_valid_utf8_lossy(file.rel);
  if (auto text = base::read_text_file(file.path); text && !core::is_encrypted_text(*text)) g.content = std::move(*text);
  return g;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_tag_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '/'; }
bool opens_tag_after(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '('; }

class GraphBuilder {
 public:
  explicit GraphBuilder(const std::vector<GraphFile>& files) {
    for (const GraphFile& f : files) known_.insert(f.key);
  }

  void add_note(const GraphFile& f) {
    graph_.nodes.push_back({f.key, f.stem, "note", f.rel, 0});
    seen_.clear();
    for (std::string& target : wiki_link_targets(f.content)) {
      if (!known_.contains(target) || target == f.key || !seen_.insert("l:" + target).second) continue;
      link(f.key, std::move(target));
    }
    for (const std::string& tag : inline_tags(f.content)) {
      std::string id = "#" + tag;
      if (!seen_.insert("t:" + id).second) continue;
      if (tag_nodes_.insert(id).second) graph_.nodes.push_back({id, id, "tag", "", 0});
      link(f.key, std::move(id));
    }
  }

  VaultGraph finish() {
    for (GraphNode& node : graph_.nodes) {
      const auto it = degree_.find(node.id);
      node.degree = it == degree_.end() ? 0 : it->second;
    }
    return std::move(graph_);
  }

 private:
  void link(const std::string& source, std::string target) {
    // Namesake notes share an id and therefore one count.
    ++degree_[source];
    ++degree_[target];
    graph_.links.push_back({source, std::move(target)});
  }

  VaultGraph graph_;
  std::unordered_set<std::string> known_;
  std::unordered_set<std::string> tag_nodes_;
  std::unordered_set<std::string> seen_;  // per note
  std::unordered_map<std::string, std::uint32_t> degree_;
};

}  // namespace

std::vector<std::string> wiki_link_targets(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = text.find("[[", pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    std::string_view inner = text.substr(open + 2, close - open - 2);
    inner = inner.substr(0, inner.find('|'));
    inner = base::trim(inner.substr(0, inner.find('#')));
    if (!inner.empty()) out.push_back(base::to_lower(inner));
    pos = close + 2;
  }
  return out;
}

std::vector<std::string> inline_tags(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#' || (i > 0 && !opens_tag_after(text[i - 1]))) continue;
    if (i + 1 >= text.size() || !is_ascii_letter(text[i + 1])) continue;
    std::size_t end = i + 1;
    while (end < text.size() && is_tag_char(text[end])) ++end;
    std::string tag(text.substr(i + 1, end - i - 1));
    for (char& c : tag) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out.push_back(std::move(tag));
  }
  return out;
}

std::expected<VaultGraph, std::string> get_vault_graph(const std::string& root) {
  auto notes = core::collect_note_files(root, kGraphWalkLimit);
  if (!notes) return std::unexpected(std::move(notes.error()));
  std::vector<GraphFile> files;
  files.reserve(notes->size());
  for (const core::NoteFile& note : *notes) files.push_back(graph_file(note));
  GraphBuilder builder(files);
  for (const GraphFile& f : files) builder.add_note(f);
  return builder.finish();
}

ipc::Json vault_graph_json(const VaultGraph& graph) {
  ipc::Json nodes = ipc::Json::array();
  for (const GraphNode& n : graph.nodes) {
    ipc::Json o = ipc::Json::object();
    o["id"] = n.id;
    o["label"] = n.label;
    o["kind"] = n.kind;
    o["rel"] = n.rel;
    o["degree"] = n.degree;
    nodes.push_back(std::move(o));
  }
  ipc::Json links = ipc::Json::array();
  for (const GraphLink& l : graph.links) {
    ipc::Json o = ipc::Json::object();
    o["source"] = l.source;
    o["target"] = l.target;
    links.push_back(std::move(o));
  }
  ipc::Json out = ipc::Json::object();
  out["nodes"] = std::move(nodes);
  out["links"] = std::move(links);
  return out;
}

void bind_graph_commands(ipc::CommandTable& table) {
  table.bind("get_vault_graph", [](ipc::Args& args, ipc::CommandContext&) -> ipc::Outcome {
    auto graph = get_vault_graph(args.text("root"));
    if (!graph) return std::unexpected(std::move(graph.error()));
    return vault_graph_json(*graph);
  });
}

}  // namespace quorin::desktop
