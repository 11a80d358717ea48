// The analysis takes any bytes; every reported span lies inside the note and the reply serialises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorin/core/analysis.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view note(reinterpret_cast<const char*>(data), size);
  const quorin::core::AnalysisResult result = quorin::core::analyze(note);
  for (const auto& d : result.diagnostics) {
    if (d.start > d.end || d.end > size || d.line == 0) std::abort();
  }
  for (const auto& o : result.outline) {
    if (o.start > o.end || o.end > size || o.level < 1 || o.level > 6) std::abort();
  }
  (void)quorin::core::to_json(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return 0;
}
