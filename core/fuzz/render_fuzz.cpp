// The renderer takes any bytes without crashing or recursing without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quorin/core/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view note(reinterpret_cast<const char*>(data), size);
  (void)quorin::core::render_markdown(note);
  const quorin::core::ReferenceMap refs = quorin::core::collect_reference_map(note);
  (void)quorin::core::render_inline(note, refs);
  (void)quorin::core::heading_slug(note);
  return 0;
}
