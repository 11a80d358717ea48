#pragma once
// Realistic notes for benchmarks: front matter, headings, paragraphs with inline markup, lists
// with tasks and nesting, quotes, fenced and indented code, tables, math and references, in
// proportions like those of a long working note.
#include <cstddef>
#include <string>

namespace quorin::bench {

// A deterministic note of at least `bytes` bytes (it stops after the block that crosses the size).
std::string generate_note(std::size_t bytes, unsigned seed = 1);

}  // namespace quorin::bench
