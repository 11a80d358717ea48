// Vault files from arbitrary bytes: opening must not crash; and a name and content cut from the
// input come back unchanged from a sealed container.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorin/vault/storage.hpp"

using namespace quorin::vault;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Key32 key;
  static const std::string token(64, 'a');
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)open_container(key, token, input);

  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const std::string_view name = input.substr(0, cut), content = input.substr(cut);
  auto file = seal_container(key, token, name, content);
  if (!file) std::abort();
  auto opened = open_container(key, token, *file);
  if (!opened || opened->name != name || opened->content != content) std::abort();
  return 0;
}
