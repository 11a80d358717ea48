#pragma once
// The note dialect rendered to an HTML fragment: blocks, then inline spans.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorin/core/document.hpp"

namespace quorin::core {

// Lower-cased reference label → destination; the first definition of a label wins.
using ReferenceMap = std::unordered_map<std::string, std::string>;

// Whole text → HTML fragment (reference definitions collected from the same text).
std::string render_markdown(std::string_view markdown);

// render_markdown of the document's source; its blocks and edits are not consulted.
std::string render_document(const Document& doc);

// The definition pass of render_markdown on its own.
ReferenceMap collect_reference_map(std::string_view markdown);

std::string render_blocks(std::string_view text, const ReferenceMap& refs);
std::string render_inline(std::string_view text, const ReferenceMap& refs);

enum class ListMarker { None, Bullet, Ordered };
// `content` is a line with its leading white space removed.
ListMarker list_marker_kind(std::string_view content);
bool is_reference_definition(std::string_view content);
std::vector<std::string_view> split_table_cells(std::string_view line);

// Anchor id of a heading: lower-cased letters and digits, words joined by "-".
std::string heading_slug(std::string_view heading_text);
// The same slug appended to `out`.
void append_heading_slug(std::string& out, std::string_view heading_text);

// "&", "<", ">" → entities; escape_attr also turns '"' into "&quot;".
std::string escape_html(std::string_view text);
std::string escape_attr(std::string_view text);
void append_escaped_html(std::string& out, std::string_view text);
void append_escaped_attr(std::string& out, std::string_view text);

bool is_autolink(std::string_view text);

}  // namespace quorin::core
