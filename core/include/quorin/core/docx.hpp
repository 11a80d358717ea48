#pragma once
// A note as a Word document: one WordprocessingML construct per block, formatting given directly
// on paragraphs and runs (no styles or numbering parts), packed with the two fixed package parts
// into a stored ZIP.
#include <string>
#include <string_view>

#include "quorin/core/document.hpp"

namespace quorin::core {

// The bytes of the package: "[Content_Types].xml", "_rels/.rels", "word/document.xml".
std::string build_docx(const Document& doc);

// The main document part alone.
std::string docx_document_xml(const Document& doc);

// Escapes the double quote, "&", "<" and ">", and drops the characters XML 1.0 cannot carry at all
// (C0 controls other than tab, line feed and carriage return; U+FFFE and U+FFFF), so the package
// always opens.
std::string xml_escape(std::string_view text);

// Inline markup to runs of the main document part: code, bold, strikethrough and italic spans
// become formatted runs; links and images keep their text only.
std::string docx_inline_runs(std::string_view text);

// The same scan as plain text, for headings, quotes and table headers.
std::string strip_inline_markup(std::string_view text);

}  // namespace quorin::core
