// Front matter from arbitrary bytes: the reader and writer must not crash, and values made of plain
// letters read back as written, whatever the rest of the note holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quorin/core/meta.hpp"

namespace {

std::string word_from(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out.push_back(static_cast<char>('a' + static_cast<unsigned char>(c) % 26));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const quorin::core::NoteMeta read = quorin::core::parse_front_matter(input);
  (void)quorin::core::set_front_matter(input, read.tags, read.status, read.pinned);

  // The first bytes choose the values to write; the rest is the note.
  if (size < 4) return 0;
  const std::size_t tag_count = data[0] % 4;
  const std::size_t status_len = data[1] % 6;
  const bool pinned = data[2] & 1;
  std::string_view rest = input.substr(3);
  quorin::core::NoteMeta want;
  for (std::size_t i = 0; i < tag_count && rest.size() >= 3; ++i) {
    want.tags.push_back(word_from(rest.substr(0, 3)));
    rest.remove_prefix(3);
  }
  if (status_len > 0 && rest.size() >= status_len) {
    want.status = word_from(rest.substr(0, status_len));
    rest.remove_prefix(status_len);
  }
  want.pinned = pinned;
  // With nothing to write and no closed block the note is returned as it was, and a block the
  // writer does not recognise ("----", unclosed) may still carry values for the reader.
  if (want == quorin::core::NoteMeta{} && !quorin::core::front_matter_lines(rest)) return 0;
  const std::string written = quorin::core::set_front_matter(rest, want.tags, want.status, want.pinned);
  if (!(quorin::core::parse_front_matter(written) == want)) std::abort();
  return 0;
}
