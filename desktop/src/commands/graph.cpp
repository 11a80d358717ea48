#include "commands/graph.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "quorin/base/file_io.hpp"
#include "quorin/base/text_chunks.hpp"
#include "quorin/base/unicode.hpp"
#include "quorin/base/utf8.hpp"
#include "quorin/core/notes.hpp"

namespace quorin::desktop {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_tag_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '/'; }
bool opens_tag_after(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '('; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The Unicode lower-case form; an ASCII name, by far the most common, needs no case tables.
std::string lower(std::string_view name) {
  if (!std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return base::to_lower(name);
  }
  std::string out(name);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

using Sink = std::function<void(std::string)>;

// The names inside [[...]] of a text given in pieces. A name longer than `longest` bytes once
// trimmed is passed over: it can match no note, and keeping it would cost as much as the text.
class WikiLinkScanner {
 public:
  WikiLinkScanner(std::size_t longest, Sink sink) : longest_(longest), sink_(std::move(sink)) {}

  void feed(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      // Outside a link only a "[" can change anything; inside one whose name is settled, only a "]".
      const char skip_to = !inside_ ? '[' : (cut_ || too_long_) ? ']' : '\0';
      if (skip_to != '\0' && !bracket_) {
        const void* at = std::memchr(piece.data() + i, skip_to, piece.size() - i);
        if (!at) return;
        i = static_cast<std::size_t>(static_cast<const char*>(at) - piece.data());
      }
      inside_ ? inside(piece[i]) : outside(piece[i]);
    }
  }

 private:
  void outside(char c) {
    if (c == '[' && bracket_) {
      inside_ = true;
      bracket_ = cut_ = dropped_ = too_long_ = false;
      name_.clear();
      return;
    }
    bracket_ = c == '[';
  }

  void inside(char c) {
    if (c == ']' && bracket_) {
      inside_ = bracket_ = false;
      close();
      return;
    }
    if (bracket_) add(']');
    bracket_ = c == ']';
    if (!bracket_) add(c);
  }

  // The name ends at the first "|" (an alias follows) or "#" (a heading follows).
  void add(char c) {
    if (cut_ || too_long_) return;
    if (c == '|' || c == '#') {
      cut_ = true;
      return;
    }
    // Compacted only between characters, so that no character is judged by half of its bytes.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && name_.size() > 2 * longest_ + 16) compact();
    if (!too_long_) name_ += c;
  }

  // Keeps what is held short: leading white space never counts, and of the white space after the
  // held name only as much is kept as could still belong to a name short enough; once more was
  // dropped, any further text makes the name too long.
  void compact() {
    if (dropped_ && base::trim_end(name_).size() > kept_) too_long_ = true;
    const std::string_view from_start = base::trim_start(name_);
    kept_ = base::trim_end(from_start).size();
    if (kept_ > longest_) too_long_ = true;
    if (too_long_) {
      name_.clear();
      return;
    }
    std::size_t keep = std::min(from_start.size(), longest_ + 1);
    while (keep < from_start.size() && !base::is_char_boundary(from_start, keep)) --keep;
    dropped_ = dropped_ || keep < from_start.size();
    name_ = std::string(from_start.substr(0, keep));
  }

  void close() {
    if (dropped_ && base::trim_end(name_).size() > kept_) too_long_ = true;
    if (too_long_) return;
    const std::string_view name = base::trim(name_);
    if (!name.empty() && name.size() <= longest_) sink_(lower(name));
  }

  std::size_t longest_;
  Sink sink_;
  bool inside_ = false;
  bool bracket_ = false;   // the byte before was "[" outside a link, "]" inside one
  bool cut_ = false;
  bool too_long_ = false;
  bool dropped_ = false;   // white space after the held name was dropped
  std::size_t kept_ = 0;   // the held name's length, white space after it left out
  std::string name_;
};

// The "#word" tags of a text given in pieces.
class TagScanner {
 public:
  explicit TagScanner(Sink sink) : sink_(std::move(sink)) {}

  void feed(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      // Outside a tag only a "#" can open one, judged by the byte before it.
      if (!in_tag_ && !hash_) {
        const void* at = std::memchr(piece.data() + i, '#', piece.size() - i);
        if (!at) {
          opens_ = opens_tag_after(piece.back());
          return;
        }
        const auto hash = static_cast<std::size_t>(static_cast<const char*>(at) - piece.data());
        if (hash > i) opens_ = opens_tag_after(piece[hash - 1]);
        i = hash;
      }
      take(piece[i]);
    }
  }

  void finish() {
    if (in_tag_) sink_(std::move(tag_));
    in_tag_ = false;
  }

 private:
  void take(char c) {
    if (in_tag_) {
      if (is_tag_char(c)) {
        tag_ += ascii_lower(c);
        return;
      }
      finish();
    } else if (hash_ && is_ascii_letter(c)) {
      in_tag_ = true;
      tag_.assign(1, ascii_lower(c));
      hash_ = false;
      return;
    }
    hash_ = c == '#' && opens_;
    opens_ = opens_tag_after(c);
  }

  Sink sink_;
  bool opens_ = true;  // a "#" here may open a tag: the text's start, or after white space or "("
  bool hash_ = false;  // the byte before was a "#" that may open a tag
  bool in_tag_ = false;
  std::string tag_;
};

std::size_t longest_key(const std::unordered_set<std::string>& keys) {
  std::size_t longest = 0;
  for (const std::string& k : keys) longest = std::max(longest, k.size());
  return longest;
}

// A lower-case form is at least a third as long as its text (the Kelvin sign's three bytes lower
// to "k"), so a name this long can match no key.
std::size_t longest_matching_name(std::size_t longest_key_bytes) { return 3 * longest_key_bytes + 3; }

struct GraphFile {
  std::string key;   // lower-cased stem: node id and wiki-link name
  std::string stem;  // node label
  std::string rel;
};

GraphFile graph_file(const core::NoteFile& file) {
  GraphFile g;
  g.stem = core::name_stem(base::to_valid_utf8_lossy(file.name));
  g.key = base::to_lower(g.stem);
  g.rel = base::to_valid_utf8_lossy(file.rel);
  return g;
}

// What one note links to: notes it names (known, not itself, each once) and its tags (each once),
// in text order.
struct NoteLinks {
  std::vector<std::string> notes;
  std::vector<std::string> tags;
};

class GraphBuilder {
 public:
  explicit GraphBuilder(const std::vector<GraphFile>& files) {
    for (const GraphFile& f : files) known_.insert(f.key);
    longest_name_ = longest_matching_name(longest_key(known_));
  }

  // The note's links, read from its file a buffer at a time; none when the file cannot be read,
  // is not UTF-8 or is encrypted.
  NoteLinks read_links(const GraphFile& f, const std::string& path, base::ReadBuffer& buffer) const {
    NoteLinks links;
    std::unordered_set<std::string> seen;
    WikiLinkScanner wiki(longest_name_, [&](std::string target) {
      if (known_.contains(target) && target != f.key && seen.insert("l:" + target).second) links.notes.push_back(std::move(target));
    });
    TagScanner tags([&](std::string tag) {
      if (seen.insert("t:#" + tag).second) links.tags.push_back(std::move(tag));
    });
    auto file = base::open_regular_file(path);
    if (!file) return {};
    base::TextChunks chunks(*file, buffer);
    for (;;) {
      auto piece = chunks.next();
      if (!piece) return {};
      if (!*piece) break;
      const std::string_view text = (*piece)->text;
      if ((*piece)->offset == 0 && core::is_encrypted_text(chunks.buffered())) return {};
      if (!base::is_valid_utf8(text)) return {};
      wiki.feed(text);
      tags.feed(text);
    }
    tags.finish();
    return links;
  }

  void add_note(const GraphFile& f, NoteLinks links) {
    graph_.nodes.push_back({f.key, f.stem, "note", f.rel, 0});
    for (std::string& target : links.notes) link(f.key, std::move(target));
    for (const std::string& tag : links.tags) {
      std::string id = "#" + tag;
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
  std::size_t longest_name_ = 0;
  std::unordered_set<std::string> tag_nodes_;
  std::unordered_map<std::string, std::uint32_t> degree_;
};

}  // namespace

std::vector<std::string> wiki_link_targets(std::string_view text) {
  std::vector<std::string> out;
  WikiLinkScanner scanner(std::numeric_limits<std::size_t>::max() / 4, [&](std::string t) { out.push_back(std::move(t)); });
  scanner.feed(text);
  return out;
}

std::vector<std::string> inline_tags(std::string_view text) {
  std::vector<std::string> out;
  TagScanner scanner([&](std::string t) { out.push_back(std::move(t)); });
  scanner.feed(text);
  scanner.finish();
  return out;
}

std::expected<VaultGraph, std::string> get_vault_graph(const std::string& root) {
  auto notes = core::collect_note_files(root, kGraphWalkLimit);
  if (!notes) return std::unexpected(std::move(notes.error()));
  std::vector<GraphFile> files;
  files.reserve(notes->size());
  for (const core::NoteFile& note : *notes) files.push_back(graph_file(note));
  GraphBuilder builder(files);
  base::ReadBuffer buffer;
  for (std::size_t k = 0; k < files.size(); ++k) {
    builder.add_note(files[k], builder.read_links(files[k], (*notes)[k].path, buffer));
    buffer.reset();
  }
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
