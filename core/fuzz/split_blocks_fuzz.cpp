// Any bytes split into blocks that tile the text; an edit chosen by the first bytes is applied or
// refused, never half-applied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorin/core/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view note(reinterpret_cast<const char*>(data) + 2, size - 2);
  quorin::core::Document doc = quorin::core::split_blocks(note);
  std::uint64_t at = 0;
  for (const quorin::core::Block& b : doc.blocks) {
    if (b.start != at || b.end <= b.start) std::abort();
    at = b.end;
  }
  if (at != note.size()) std::abort();

  std::uint64_t line_end = 0;
  for (const auto& line : quorin::core::numbered_lines(note)) {
    if (line.start != line_end) std::abort();
    line_end = line.end;
  }
  if (line_end != note.size()) std::abort();

  const std::uint64_t start = data[0] % (note.size() + 2);
  const std::uint64_t end = start + data[1] % 4;
  quorin::core::insert_edit_sorted(doc, start, end, "\xC3\xA9");
  const auto out = quorin::core::apply_edits(doc);
  if (out && out->size() != note.size() - (end - start) + 2) std::abort();
  return 0;
}
