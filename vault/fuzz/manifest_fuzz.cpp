// Manifests from arbitrary bytes: the reader must not crash, and whatever it accepts is written
// back in a form that reads to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorin/vault/manifest.hpp"
#include "quorin/vault/migration.hpp"

using namespace quorin::vault;

namespace {
bool same(const Manifest& a, const Manifest& b) {
  return a.v == b.v && a.kdf == b.kdf && a.argon == b.argon && a.pass_salt == b.pass_salt && a.rec_salt == b.rec_salt &&
         a.wrapped_by_pass == b.wrapped_by_pass && a.wrapped_by_recovery == b.wrapped_by_recovery;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto m = parse_manifest(text)) {
    auto again = parse_manifest(serialize_manifest(*m));
    if (!again || !same(*m, *again)) std::abort();
  }
  (void)parse_legacy_manifest(text);
  return 0;
}
