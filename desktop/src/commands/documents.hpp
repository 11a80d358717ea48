#pragma once
// The commands on one note's text: load and save it, render it for the preview and as a whole
// page, analyse it, and rewrite its front matter.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ipc/dispatcher.hpp"
#include "quorin/core/analysis.hpp"
#include "quorin/core/meta.hpp"

namespace quorin::desktop {

// The fixed page around an exported fragment; nothing may change a byte of it.
extern const std::string_view kHtmlPageHead;
inline constexpr std::string_view kHtmlPageTail = "</body></html>\n";

inline constexpr std::string_view kEncryptedMetaText = "cannot set metadata of an encrypted note";

std::string render_fragment(std::string_view text);
std::string render_html_page(std::string_view source);

// Applies the edits to `original` (offsets into it) and replaces the file through its "md.tmp"
// sibling; a refused edit writes nothing.
std::expected<void, std::string> save_document(const std::string& path, std::string_view original,
                                               std::span<const ipc::EditDto> edits);

// Rewrites the note's tags, status and pinned lines. A protected note is refused: front matter in
// front of its envelope would make it unreadable.
std::expected<void, std::string> set_note_meta(const std::string& path, const core::NoteMeta& meta);

// {tags, status, pinned}, status null when absent.
ipc::Json note_meta_json(const core::NoteMeta& meta);

// The analysis as analyze answers it, written into the reply when it is sent:
// {blocks:[{kind,start,end,html}], diagnostics:[{code,severity,message,line,start,end}],
//  outline:[{level,text,slug,line,start,end}]}.
ipc::Streamed streamed_analysis(core::AnalysisResult result);

// load_document, save_document, render_fragment, render_html, analyze, set_note_meta.
void bind_document_commands(ipc::CommandTable& table);

}  // namespace quorin::desktop
