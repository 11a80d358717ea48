#pragma once
// What the block renderer and the inline renderer share within one render.
#include <cstddef>
#include <string>
#include <string_view>

#include "quorin/core/render.hpp"

namespace quorin::core::detail {

struct RenderContext {
  explicit RenderContext(const ReferenceMap& refs);

  const ReferenceMap& refs;
  // Lower-casing shrinks a label to no less than a quarter of its bytes, so a label longer than
  // four times the longest key cannot be defined and is not looked up.
  std::size_t max_label_bytes = 0;

  const std::string* lookup(std::string_view label) const;
};

void render_inline_into(std::string& out, std::string_view text, const RenderContext& ctx);

}  // namespace quorin::core::detail
