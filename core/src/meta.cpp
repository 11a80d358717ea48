#include "quorin/core/meta.hpp"

#include <array>

#include "quorin/base/unicode.hpp"

namespace quorin::core {
namespace {

using base::trim;
using base::trim_end;
using base::trim_start;

// One line of the text: its bytes without the line feed, and the offset after the line feed.
struct RawLine {
  std::string_view text;
  std::size_t next = 0;
};

RawLine line_at(std::string_view text, std::size_t pos) {
  const std::size_t lf = text.find('\n', pos);
  if (lf == std::string_view::npos) return {text.substr(pos), text.size()};
  return {text.substr(pos, lf - pos), lf + 1};
}

bool is_delimiter(std::string_view line) { return trim_end(line) == "---"; }
bool is_closer(std::string_view line) {
  const std::string_view t = trim_end(line);
  return t == "---" || t == "...";
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

std::string_view clean_item(std::string_view v) { return trim(unquote(trim(v))); }

enum class Key { Other, Tags, Status, Pinned };

Key classify_key(std::string_view raw_key) {
  const std::string key = base::to_lower(trim(raw_key));
  if (key == "tags" || key == "keywords") return Key::Tags;
  if (key == "status") return Key::Status;
  if (key == "pin" || key == "pinned" || key == "favorite" || key == "favourite") return Key::Pinned;
  return Key::Other;
}

bool is_list_item(std::string_view line) {
  const std::string_view content = trim_start(line);
  return content == "-" || content.starts_with("- ");
}

// Lines of a note that looks like it starts front matter but has no closed block: everything after
// the first line up to a closer, or to the end.
std::vector<std::string_view> unclosed_block_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  const std::string_view rest = trim_start(text);
  if (!rest.starts_with("---")) return lines;
  std::size_t pos = line_at(rest, 0).next;
  while (pos < rest.size()) {
    const RawLine l = line_at(rest, pos);
    std::string_view t = l.text;
    if (t.ends_with('\r')) t.remove_suffix(1);
    if (is_closer(t)) break;
    lines.push_back(t);
    pos = l.next;
  }
  return lines;
}

void read_inline_tags(std::string_view value, std::vector<std::string>& tags) {
  if (value.size() > 1 && value.front() == '[' && value.back() == ']') value = value.substr(1, value.size() - 2);
  tags.clear();
  std::size_t pos = 0;
  while (pos <= value.size()) {
    std::size_t comma = value.find(',', pos);
    if (comma == std::string_view::npos) comma = value.size();
    const std::string_view tag = clean_item(value.substr(pos, comma - pos));
    if (!tag.empty()) tags.emplace_back(tag);
    pos = comma + 1;
  }
}

bool pinned_value(std::string_view value) {
  const std::string v = base::to_lower(unquote(value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

}  // namespace

std::optional<FrontMatterLines> front_matter_lines(std::string_view text) {
  const RawLine first = line_at(text, 0);
  if (text.empty() || !is_delimiter(first.text)) return std::nullopt;
  FrontMatterLines out;
  std::size_t pos = first.next;
  while (pos < text.size()) {
    const RawLine l = line_at(text, pos);
    if (is_closer(l.text)) {
      out.body_start = l.next;
      return out;
    }
    out.lines.push_back(l.text);
    pos = l.next;
  }
  return std::nullopt;
}

NoteMeta parse_front_matter(std::string_view text) {
  NoteMeta meta;
  auto block = front_matter_lines(text);
  const std::vector<std::string_view> lines = block ? std::move(block->lines) : unclosed_block_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (trim(line).empty() || trim_start(line).starts_with('#')) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value = trim(line.substr(colon + 1));
    switch (classify_key(line.substr(0, colon))) {
      case Key::Tags:
        if (!value.empty()) {
          read_inline_tags(value, meta.tags);
          break;
        }
        while (i + 1 < lines.size() && is_list_item(lines[i + 1])) {
          const std::string_view item = trim_start(lines[++i]).substr(1);
          const std::string_view tag = clean_item(item);
          if (!tag.empty()) meta.tags.emplace_back(tag);
        }
        break;
      case Key::Status:
        if (const std::string_view status = trim(unquote(value)); !status.empty()) meta.status = std::string(status);
        break;
      case Key::Pinned:
        meta.pinned = pinned_value(value);
        break;
      case Key::Other:
        break;
    }
  }
  return meta;
}

std::string set_front_matter(std::string_view text, std::span<const std::string> tags,
                             const std::optional<std::string>& status, bool pinned) {
  std::vector<std::string> fresh;
  if (!tags.empty()) {
    std::string line = "tags: [";
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (i > 0) line += ", ";
      line += tags[i];
    }
    fresh.push_back(line + "]");
  }
  if (status && !status->empty()) fresh.push_back("status: " + *status);
  if (pinned) fresh.emplace_back("pinned: true");

  const auto block = front_matter_lines(text);
  std::string out;
  if (!block) {
    if (fresh.empty()) return std::string(text);
    out = "---\n";
    for (const std::string& l : fresh) out.append(l).push_back('\n');
    out += "---\n\n";
    out += text;
    return out;
  }

  out = "---\n";
  const auto& lines = block->lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon != std::string_view::npos && classify_key(lines[i].substr(0, colon)) != Key::Other) {
      // The key's list items go with it.
      while (i + 1 < lines.size() && trim_start(lines[i + 1]).starts_with('-')) ++i;
      continue;
    }
    out.append(lines[i]).push_back('\n');
  }
  for (const std::string& l : fresh) out.append(l).push_back('\n');
  out += "---\n";
  out += text.substr(block->body_start);
  return out;
}

}  // namespace quorin::core
