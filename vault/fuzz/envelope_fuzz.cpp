// Protected-note envelopes and older-layout texts from arbitrary bytes: the parsers must not crash,
// a parsed envelope always carries a 16-byte salt, and base64 survives a round trip. No key is
// derived here: stored parameters can ask for any amount of memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorin/vault/envelope.hpp"
#include "quorin/vault/migration.hpp"

using namespace quorin::vault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)is_protected_note(text);
  if (auto env = parse_note_envelope(text); env && env->salt.size() != 16) std::abort();
  (void)parse_u32_field(text);

  static const Key32 key;
  (void)open_legacy_envelope(key, text);

  const ByteView bytes(data, size);
  auto decoded = base64_decode(base64_encode(bytes));
  if (!decoded || *decoded != Bytes(bytes.begin(), bytes.end())) std::abort();
  (void)base64_decode(text);
  return 0;
}
